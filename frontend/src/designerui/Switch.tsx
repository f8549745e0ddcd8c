export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  disabled?: boolean;
}

/** An on/off switch with its label; Space or Enter toggles it. */
export function Switch({ checked, onChange, label, disabled }: SwitchProps) {
  return (
    <label className="dui-switch">
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        disabled={disabled}
        className="dui-switch__track"
        onClick={() => onChange(!checked)}
      >
        <span className="dui-switch__thumb" />
      </button>
      <span className="dui-switch__label">{label}</span>
    </label>
  );
}
