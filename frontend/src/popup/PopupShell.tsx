// The popup window's shell: a transparent page that holds the message cards.
import { PopupWindow } from "./PopupWindow";

export function PopupShell() {
  return (
    <div className="h-full w-full" data-shell="popup">
      <PopupWindow />
    </div>
  );
}
