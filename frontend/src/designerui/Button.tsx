import type { ButtonHTMLAttributes, ReactNode } from "react";

export type ButtonVariant = "default" | "primary" | "ghost";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  icon?: ReactNode;
}

export function Button({ variant = "default", icon, className, children, ...rest }: ButtonProps) {
  return (
    <button
      type="button"
      className={`dui-button dui-button--${variant} ${className ?? ""}`}
      {...rest}
    >
      {icon ? <span className="dui-button__icon">{icon}</span> : null}
      {children}
    </button>
  );
}

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  label: string;
  children: ReactNode;
}

/** A square button holding only an icon; `label` is its accessible name and tooltip. */
export function IconButton({ label, className, children, ...rest }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className={`dui-icon-button ${className ?? ""}`}
      {...rest}
    >
      {children}
    </button>
  );
}
