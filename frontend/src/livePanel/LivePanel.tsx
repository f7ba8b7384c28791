// The Live tab: the running simulator's session, lap times, inputs and fuel,
// as the driver glances at them between corners.

import { Flag, Fuel, Gauge, MonitorOff, Timer } from "lucide-react";
import type { ReactNode } from "react";
import { cx } from "../lib/classNames";
import type { LiveSession, LiveTelemetry } from "../live/simBridgeRecords";
import { deltaText, flagTone, fuelTexts, gearText, noValue, panelLapTime, temperatureText, type Tone } from "./livePanelText";
import { useLivePanelData } from "./useLivePanelData";

const toneText: Record<Tone, string> = {
  green: "text-racing-success",
  yellow: "text-yellow-400",
  red: "text-red-400",
  grey: "text-gray-400",
};

const flagBadge: Record<Tone, string> = {
  green: "border-green-500/40 bg-green-500/15 text-green-300",
  yellow: "border-yellow-400/40 bg-yellow-400/15 text-yellow-300",
  red: "border-red-500/40 bg-red-500/15 text-red-300",
  grey: "border-white/10 bg-white/5 text-gray-400",
};

function Card({ title, icon, children, name }: { title: ReactNode; icon?: ReactNode; children: ReactNode; name: string }) {
  return (
    <section className="rounded-xl border border-racing-border bg-racing-card p-3" data-live-card={name}>
      <h3 className="mb-2 flex items-center gap-1.5 text-[11px] font-semibold tracking-wider text-gray-400 uppercase">
        {icon}
        {title}
      </h3>
      {children}
    </section>
  );
}

function Value({ label, value, tone, name }: { label: string; value: string; tone?: Tone; name: string }) {
  return (
    <div className="min-w-0" data-live-value={name} data-tone={tone}>
      <div className="text-[10px] text-gray-500 uppercase">{label}</div>
      <div className={cx("truncate font-mono text-sm font-semibold tabular-nums", tone ? toneText[tone] : "text-white")}>{value}</div>
    </div>
  );
}

function Bar({ label, percent, colour, name }: { label: string; percent: number; colour: string; name: string }) {
  return (
    <div className="flex items-center gap-2" data-live-bar={name}>
      <span className="w-8 text-[10px] font-semibold text-gray-500">{label}</span>
      <div className="h-2 flex-1 overflow-hidden rounded-full bg-white/5">
        <div className={cx("h-full rounded-full", colour)} style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

const inputPercent = (value: number) => Math.max(0, Math.min(100, value * 100));

// The track leads, as the driver names the session by it.
function SessionCard({ session }: { session: LiveSession }) {
  const tone = flagTone(session.flag);
  return (
    <section className="rounded-xl border border-racing-border bg-racing-card p-3" data-live-card="session">
      <div className="mb-1.5 flex items-center justify-between gap-2">
        <h3 className="flex min-w-0 items-center gap-1.5 text-sm font-semibold text-white">
          <Flag className="h-3.5 w-3.5 shrink-0 text-gray-400" />
          <span className="truncate" data-live-track>
            {session.track.name}
          </span>
        </h3>
        <span className={cx("shrink-0 rounded border px-1.5 py-0.5 text-[10px] font-bold uppercase", flagBadge[tone])} data-live-flag={tone}>
          {session.flag === "" ? noValue : session.flag}
        </span>
      </div>
      <div className="flex flex-wrap gap-x-3 gap-y-1 text-xs text-gray-400">
        <span data-live-session-type>{session.sessionType}</span>
        <span>{session.carCount} cars</span>
        {session.weather && <span>{temperatureText(session.weather.trackTemp)} track</span>}
      </div>
    </section>
  );
}

function LapCard({ telemetry }: { telemetry: LiveTelemetry }) {
  const delta = deltaText(telemetry.lapDeltaBest);
  return (
    <Card name="lap" title={`Lap ${telemetry.lap}`} icon={<Timer className="h-3.5 w-3.5" />}>
      <div className="grid grid-cols-2 gap-2">
        <Value name="current" label="Current" value={panelLapTime(telemetry.lapTime)} />
        <Value name="best" label="Best" value={panelLapTime(telemetry.bestLapTime)} tone="green" />
        <Value name="last" label="Last" value={panelLapTime(telemetry.lastLapTime)} />
        <Value name="delta" label="Delta" value={delta.text} tone={telemetry.lapDeltaBest === null ? undefined : delta.tone} />
      </div>
    </Card>
  );
}

function PerformanceCard({ telemetry }: { telemetry: LiveTelemetry }) {
  return (
    <Card name="performance" title="Performance" icon={<Gauge className="h-3.5 w-3.5" />}>
      <div className="mb-2 grid grid-cols-3 gap-2">
        <Value name="speed" label="Speed" value={`${Math.round(telemetry.speedKph)} kph`} />
        <Value name="rpm" label="RPM" value={String(Math.round(telemetry.rpm))} />
        <Value name="gear" label="Gear" value={gearText(telemetry.gear)} />
      </div>
      <div className="flex flex-col gap-1.5">
        <Bar name="throttle" label="THR" percent={inputPercent(telemetry.throttle)} colour="bg-racing-success" />
        <Bar name="brake" label="BRK" percent={inputPercent(telemetry.brake)} colour="bg-red-500" />
      </div>
    </Card>
  );
}

function FuelCard({ telemetry }: { telemetry: LiveTelemetry }) {
  const fuel = fuelTexts(telemetry);
  return (
    <Card name="fuel" title="Fuel" icon={<Fuel className="h-3.5 w-3.5" />}>
      <div className="mb-2 grid grid-cols-3 gap-2">
        <Value name="level" label="Level" value={fuel.level} />
        <Value name="per-lap" label="Per Lap" value={fuel.perLap} />
        <Value name="laps-left" label="Laps Left" value={fuel.lapsLeft} tone={fuel.lapsLeftLow ? "red" : undefined} />
      </div>
      <div className="h-2 overflow-hidden rounded-full bg-white/5">
        <div
          className={cx("h-full rounded-full", fuel.barLow ? "bg-red-500" : "bg-amber-500")}
          style={{ width: `${fuel.barPercent}%` }}
          data-live-fuel-bar={fuel.barLow ? "low" : "ok"}
        />
      </div>
    </Card>
  );
}

export function LivePanel() {
  const { connected, telemetry, session } = useLivePanelData();
  if (!connected || !telemetry)
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" data-live-panel="no-sim">
        <div className="flex h-10 w-10 items-center justify-center rounded-xl border border-racing-border bg-racing-card">
          <MonitorOff className="h-5 w-5 text-gray-500" />
        </div>
        <p className="text-sm font-medium text-gray-300">No Sim Connected</p>
        <p className="text-xs text-gray-500">Start a sim session to see live telemetry, fuel data, and tire info here.</p>
      </div>
    );
  return (
    <div className="flex flex-col gap-3 p-3" data-live-panel="live">
      {session && <SessionCard session={session} />}
      <LapCard telemetry={telemetry} />
      <PerformanceCard telemetry={telemetry} />
      <FuelCard telemetry={telemetry} />
      {(telemetry.onPitRoad || telemetry.inPits) && (
        <div className="rounded-xl border border-yellow-400/30 bg-yellow-400/10 px-3 py-2 text-center text-xs font-semibold text-yellow-300" data-live-pit>
          {telemetry.inPits ? "In Pit Box" : "On Pit Road"}
        </div>
      )}
    </div>
  );
}
