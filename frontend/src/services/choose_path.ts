// Asking the user for a path where the client has no picker dialog to offer.

/** The path the user typed, trimmed; null on Cancel. */
export function askForPath(question: string, initialPath: string): Promise<string | null> {
  const answer = window.prompt(question, initialPath);
  return Promise.resolve(answer === null ? null : answer.trim());
}
