import { CloseIcon } from "./icons";

// A row of round colour swatches, the chosen one outlined, and a button that clears the choice.

export interface Swatch {
  key: string;
  title: string;
  value: string;
}

export interface SwatchPickerProps {
  swatches: readonly Swatch[];
  value: string;
  onChange: (key: string) => void;
  label: string;
  clearTitle?: string;
}

export function SwatchPicker({
  swatches,
  value,
  onChange,
  label,
  clearTitle = "No colour",
}: SwatchPickerProps) {
  return (
    <div className="dui-swatches" role="radiogroup" aria-label={label}>
      {swatches.map((s) => (
        <button
          key={s.key}
          type="button"
          role="radio"
          aria-checked={value === s.key}
          aria-label={s.title}
          title={s.title}
          className={`dui-swatch${value === s.key ? " is-chosen" : ""}`}
          style={{ background: s.value }}
          onClick={() => onChange(s.key)}
        />
      ))}
      <button
        type="button"
        className="dui-swatch dui-swatch--clear"
        title={clearTitle}
        aria-label={clearTitle}
        onClick={() => onChange("")}
      >
        <CloseIcon size={10} />
      </button>
    </div>
  );
}
