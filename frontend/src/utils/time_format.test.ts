import { describe, expect, it } from "vitest";
import { formatExecutionTime } from "./time_format";

describe("formatExecutionTime", () => {
  it.each([
    [0, "0.000 sec"],
    [1, "0.001 sec"],
    [500, "0.500 sec"],
    [1000, "1.000 sec"],
    [59999, "59.999 sec"],
    [60000, "1 min"],
    [61500, "1 min 1.500 sec"],
    [120000, "2 mins"],
    [120001, "2 mins 0.001 sec"],
    // Exactly an hour is still counted in minutes; the long form starts above 3600 seconds.
    [3600000, "60 mins"],
    [3600999, "60 mins 0.999 sec"],
    [3601000, "1 hour 1 second"],
    [3723000, "1 hour 2 minutes 3 seconds"],
    [3723999, "1 hour 2 minutes 3 seconds"],
    [7200000 + 1000, "2 hours 1 second"],
    [86400000, "1 day"],
    [90061000, "1 day 1 hour 1 minute 1 second"],
    [2 * 86400000 + 120000, "2 days 2 minutes"],
  ])("%d ms reads %s", (ms, text) => {
    expect(formatExecutionTime(ms)).toBe(text);
  });
});
