import { IconButton } from "./Button";
import { CloseIcon } from "./icons";

export interface NotificationCardProps {
  time: string;
  content: string;
  kind: "success" | "error" | "warning" | "info";
  onClose: () => void;
}

export function NotificationCard({ time, content, kind, onClose }: NotificationCardProps) {
  return (
    <div className={`dui-notification dui-notification--${kind}`} role="alert">
      <span className="dui-notification__time">{time}</span>
      <span className="dui-notification__content">{content}</span>
      <IconButton label="Close" onClick={onClose}>
        <CloseIcon size={12} />
      </IconButton>
    </div>
  );
}
