import type { InputHTMLAttributes } from "react";
import { forwardRef } from "react";

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(
  function TextInput({ className, ...rest }, ref) {
    return <input ref={ref} className={`dui-input ${className ?? ""}`} {...rest} />;
  },
);
