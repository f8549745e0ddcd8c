import { NotificationCard } from "../designerui";
import { dismissNotification } from "../services/ui_actions";
import { notificationTime, shownNotifications } from "../store/notifications";
import { useUiStore } from "../store/ui_store";

export function NotificationsHost() {
  const all = useUiStore((s) => s.notifications);
  const shown = shownNotifications(all);
  if (shown.length === 0) return null;
  return (
    <div className="notifications">
      {shown.map((n) => (
        <NotificationCard
          key={n.id}
          time={notificationTime(n.creationTime)}
          content={n.content}
          kind={n.notificationType}
          onClose={() => dismissNotification(n.id)}
        />
      ))}
    </div>
  );
}
