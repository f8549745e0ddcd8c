import type { ReactNode } from "react";

export function StatusBar({ children }: { children: ReactNode }) {
  return (
    <footer className="dui-statusbar" role="status">
      {children}
    </footer>
  );
}

export function StatusBarItem({ children }: { children: ReactNode }) {
  return <span className="dui-statusbar__item">{children}</span>;
}
