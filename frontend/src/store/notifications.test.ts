import { describe, expect, it } from "vitest";
import type { Notification } from "./notifications";
import { dismissNotification, notificationTime, shownNotifications } from "./notifications";

const make = (n: number): Notification[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `n${i + 1}`,
    content: `message ${i + 1}`,
    notificationType: "info",
    dismissed: false,
    creationTime: 0,
  }));

describe("notifications", () => {
  it("shows the first five that are not dismissed; closing one brings in the sixth", () => {
    const six = make(6);
    expect(shownNotifications(six).map((n) => n.id)).toEqual(["n1", "n2", "n3", "n4", "n5"]);
    const after = dismissNotification(six, "n2");
    expect(shownNotifications(after).map((n) => n.id)).toEqual(["n1", "n3", "n4", "n5", "n6"]);
  });

  it("prints the creation time as hours and minutes", () => {
    const ms = new Date(2025, 3, 3, 9, 5, 59).getTime();
    expect(notificationTime(ms)).toBe("09:05");
  });
});
