import type { ObjectResult } from "../api/messages";
import type { BaseDocument } from "./document";

/** One Redis key of a session, read once when the document opens. */
export interface RedisObjectDocument extends BaseDocument {
  sessionId: string;
  key: string;
  queryId: string;
  /** Null until the value has arrived. */
  objectResult: ObjectResult | null;
}
