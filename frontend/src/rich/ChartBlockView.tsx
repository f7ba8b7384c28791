// Small charts drawn as SVG from the block's points. Points whose value is not
// a number are left out; a point's colour reaches the drawing only as an SVG
// paint attribute, and only in a plain colour form.

import { useId } from "react";
import { cx } from "../lib/classNames";
import { colourOf, displayTextOf, numberOf, recordOf, stringOf } from "./fieldReaders";
import type { ChartBlock } from "./richBlocks";

export const chartColour = "#8B5CF6";
export const pieColours = ["#8B5CF6", "#EC4899", "#14B8A6", "#F59E0B", "#3B82F6"] as const;

interface Point {
  label: string | undefined;
  value: number;
  colour: string | undefined;
}

function pointsOf(data: unknown): Point[] {
  if (!Array.isArray(data)) return [];
  return data.flatMap((element) => {
    const fields = recordOf(element);
    const value = numberOf(fields.value);
    if (value === undefined) return [];
    const colour = fields.color === undefined ? undefined : colourOf(fields.color, chartColour);
    return [{ label: displayTextOf(fields.label), value, colour }];
  });
}

interface DrawingProps {
  points: Point[];
  height: number;
  compact: boolean;
}

function BarChart({ points, height, compact }: DrawingProps) {
  const max = Math.max(0, ...points.map((point) => point.value));
  return (
    <div className="flex gap-1.5" data-chart="bar">
      {points.map((point, index) => {
        const share = max > 0 ? Math.max(0, point.value) / max : 0;
        return (
          <div key={index} className="flex min-w-0 flex-1 flex-col items-center gap-1">
            <div className="flex w-full items-end" style={{ height }}>
              <svg className="w-full" style={{ height: `max(2px, ${share * 100}%)` }} preserveAspectRatio="none" viewBox="0 0 1 1">
                <rect width="1" height="1" rx="0.08" fill={point.colour ?? chartColour} />
              </svg>
            </div>
            {point.label !== undefined && (
              <span className={cx("w-full truncate text-center text-gray-400", compact ? "text-[8px]" : "text-[10px]")}>{point.label}</span>
            )}
          </div>
        );
      })}
    </div>
  );
}

// Point i of n in a drawing 100 units wide, with a margin of 10 units.
function plotted(points: Point[], height: number): { x: number; y: number }[] {
  const values = points.map((point) => point.value);
  const min = Math.min(...values);
  const range = Math.max(...values) - min || 1;
  return points.map((point, index) => ({
    x: 10 + (index / (points.length - 1)) * 80,
    y: height - 10 - ((point.value - min) / range) * (height - 20),
  }));
}

function LineChart({ points, height, compact, area }: DrawingProps & { area: boolean }) {
  const gradientId = `rich-area-${useId().replace(/[^a-zA-Z0-9_-]/g, "")}`;
  if (points.length < 2) return null;
  const at = plotted(points, height);
  const line = at.map(({ x, y }) => `${x},${y}`).join(" ");
  return (
    <div data-chart={area ? "area" : "line"}>
      {/* Stretched to the full width; the dots are drawn over it so they stay round. */}
      <div className="relative w-full" style={{ height }}>
        <svg className="absolute inset-0 h-full w-full" viewBox={`0 0 100 ${height}`} preserveAspectRatio="none">
          {area && (
            <>
              <defs>
                <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
                  <stop offset="0%" stopColor={chartColour} stopOpacity="0.3" />
                  <stop offset="100%" stopColor={chartColour} stopOpacity="0" />
                </linearGradient>
              </defs>
              <polygon points={`10,${height - 10} ${line} 90,${height - 10}`} fill={`url(#${gradientId})`} />
            </>
          )}
          <polyline
            points={line}
            fill="none"
            stroke={chartColour}
            strokeWidth="2"
            strokeLinecap="round"
            strokeLinejoin="round"
            vectorEffect="non-scaling-stroke"
          />
        </svg>
        {!area &&
          at.map(({ x, y }, index) => (
            <svg
              key={index}
              className="absolute h-1.5 w-1.5 -translate-x-1/2 -translate-y-1/2"
              style={{ left: `${x}%`, top: `${(y / height) * 100}%` }}
              viewBox="0 0 6 6"
              data-point
            >
              <circle cx="3" cy="3" r="3" fill={points[index].colour ?? chartColour} />
            </svg>
          ))}
      </div>
      {!area && !compact && (
        <div className="mt-1 flex justify-between px-[10%] text-[10px] text-gray-400">
          {points.map((point, index) => (
            <span key={index}>{point.label}</span>
          ))}
        </div>
      )}
    </div>
  );
}

function wedge(centre: number, radius: number, fromDegrees: number, toDegrees: number): string {
  const pointAt = (degrees: number) => {
    const radians = (degrees * Math.PI) / 180;
    return `${centre + radius * Math.cos(radians)} ${centre + radius * Math.sin(radians)}`;
  };
  const largeArc = toDegrees - fromDegrees > 180 ? 1 : 0;
  return `M ${centre} ${centre} L ${pointAt(fromDegrees)} A ${radius} ${radius} 0 ${largeArc} 1 ${pointAt(toDegrees)} Z`;
}

function PieChart({ points, compact }: DrawingProps) {
  const side = compact ? 60 : 80;
  const centre = side / 2;
  const radius = side / 2 - 5;
  const slices = points.filter((point) => point.value > 0);
  const total = slices.reduce((sum, point) => sum + point.value, 0);
  const colourAt = (point: Point, index: number) => point.colour ?? pieColours[index % pieColours.length];
  let start = -90;
  return (
    <div className="flex items-center gap-3" data-chart="pie">
      <svg width={side} height={side} viewBox={`0 0 ${side} ${side}`} className="shrink-0">
        {total > 0 &&
          slices.map((point, index) => {
            const span = (point.value / total) * 360;
            const from = start;
            start += span;
            // A single slice of the whole is a full circle, which one arc cannot draw.
            return span >= 360 ? (
              <circle key={index} cx={centre} cy={centre} r={radius} fill={colourAt(point, index)} />
            ) : (
              <path key={index} d={wedge(centre, radius, from, from + span)} fill={colourAt(point, index)} />
            );
          })}
      </svg>
      <ul className={cx("min-w-0 space-y-0.5 text-gray-300", compact ? "text-[10px]" : "text-xs")}>
        {slices.map((point, index) => (
          <li key={index} className="flex items-center gap-1.5">
            <svg width="8" height="8" viewBox="0 0 8 8" className="shrink-0">
              <rect width="8" height="8" rx="2" fill={colourAt(point, index)} />
            </svg>
            <span className="truncate">{point.label}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function ChartBlockView({ block, compact }: { block: ChartBlock; compact: boolean }) {
  const points = pointsOf(block.data);
  const height = compact ? 80 : 120;
  const title = displayTextOf(block.title);
  const kind = stringOf(block.chartType);
  const drawing = { points, height, compact };
  return (
    <div className={cx("rounded-lg border border-racing-border bg-racing-card/80", compact ? "p-2" : "p-3")} data-block="chart">
      {title !== undefined && <h4 className={cx("font-medium text-white", compact ? "mb-1 text-xs" : "mb-2 text-sm")}>{title}</h4>}
      {kind === "bar" && <BarChart {...drawing} />}
      {kind === "line" && <LineChart {...drawing} area={false} />}
      {kind === "area" && <LineChart {...drawing} area />}
      {kind === "pie" && <PieChart {...drawing} />}
    </div>
  );
}
