import { log } from "../utils/log";

// The back end starts some work (a query, a table page) before it answers the request with the
// work's id, so the push carrying the outcome can arrive before that answer. While a request of
// the kind is unanswered, a push that no document claims waits here until the answer names it;
// what is still waiting when no request is outstanding belongs to no document and is dropped.

export class EarlyPushes<M> {
  private unanswered = 0;
  private readonly held = new Map<string, M>();

  constructor(private readonly what: string) {}

  /** Sends a request whose answer names a push to come. */
  async request<T>(send: () => Promise<T>): Promise<T> {
    this.unanswered++;
    try {
      return await send();
    } finally {
      this.unanswered--;
    }
  }

  /** Keeps an unclaimed push while an answer is outstanding; false when none is. */
  hold(id: string, msg: M): boolean {
    if (this.unanswered === 0 || !id) return false;
    this.held.set(id, msg);
    return true;
  }

  /** The push that overtook the answer naming `id`, if one did. */
  take(id: string): M | undefined {
    const msg = this.held.get(id);
    this.held.delete(id);
    return msg;
  }

  /** Drops what waits for no outstanding answer; called once an answer has been handled. */
  dropStray(): void {
    if (this.unanswered > 0 || this.held.size === 0) return;
    log.warn(this.what + " for no open document", [...this.held.keys()]);
    this.held.clear();
  }
}
