import type { ReactNode } from "react";
import { useEffect, useRef } from "react";

// A modal dialog over a dimmed page. The host closes it on Escape; focus moves into it on open.

export interface DialogProps {
  caption: string;
  width?: number;
  height?: number;
  children: ReactNode;
  footer?: ReactNode;
  onClose: () => void;
}

export function Dialog({ caption, width = 400, height, children, footer, onClose }: DialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const focusable = ref.current?.querySelector<HTMLElement>("[data-autofocus], button");
    focusable?.focus();
  }, []);
  return (
    <div
      className="dui-dialog-overlay"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-label={caption}
        className="dui-dialog"
        style={{ width, minHeight: height }}
      >
        <header className="dui-dialog__header">{caption}</header>
        <div className="dui-dialog__body">{children}</div>
        {footer ? <footer className="dui-dialog__footer">{footer}</footer> : null}
      </div>
    </div>
  );
}
