// The popup window's shell: a transparent page that holds the message cards.
export function PopupShell() {
  return <div className="h-full w-full p-3" data-shell="popup" />;
}
