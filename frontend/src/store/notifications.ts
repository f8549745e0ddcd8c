export type NotificationType = "success" | "error" | "warning" | "info";

export interface Notification {
  id: string;
  content: string;
  notificationType: NotificationType;
  dismissed: boolean;
  /** Milliseconds since 1970. */
  creationTime: number;
}

export const shownNotificationLimit = 5;

/** The notifications on screen: the first five that are not dismissed. */
export function shownNotifications(all: readonly Notification[]): Notification[] {
  return all.filter((n) => !n.dismissed).slice(0, shownNotificationLimit);
}

export function dismissNotification(all: readonly Notification[], id: string): Notification[] {
  return all.map((n) => (n.id === id ? { ...n, dismissed: true } : n));
}

/** Hours and minutes of the creation time, in local time. */
export function notificationTime(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}
