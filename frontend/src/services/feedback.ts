import type { GenericDocument } from "../entities/document";
import { DocumentType, GenericDocType } from "../entities/document_types";
import { findDocument, layoutActions } from "../store/layout_store";
import { getApi } from "./api_instance";
import { closeDocument } from "./documents";
import { showAlert } from "./ui_actions";

// Sending the feedback document's text. A failed send keeps the document and its text, and tells
// why; a sent one closes.

export const sendingText = "Sending your feedback...";
export const feedbackFailedPrefix = "Your feedback could not be sent: ";

export const feedbackTypes = [
  { value: "bug_report", label: "Bug report" },
  { value: "new_feature", label: "New feature" },
  { value: "licensing", label: "Licensing & Payments" },
  { value: "other", label: "Other" },
];

export interface FeedbackData {
  feedbackType: string;
  message: string;
  /** Why the last send failed; empty when it did not. */
  error: string;
}

export function feedbackData(doc: GenericDocument): FeedbackData {
  const d = doc.data;
  return {
    feedbackType: typeof d.feedbackType === "string" ? d.feedbackType : "bug_report",
    message: typeof d.message === "string" ? d.message : "",
    error: typeof d.error === "string" ? d.error : "",
  };
}

function feedbackDoc(docId: string): GenericDocument | undefined {
  const doc = findDocument(docId);
  return doc?.type === DocumentType.Generic && doc.docType === GenericDocType.Feedback
    ? doc
    : undefined;
}

export function changeFeedback(docId: string, patch: Partial<FeedbackData>): void {
  const doc = feedbackDoc(docId);
  if (doc) layoutActions.updateDocument(docId, { data: { ...doc.data, ...patch } });
}

/** What the document becomes after a reply: closed on success, or kept with the error. */
export function afterReply(
  data: FeedbackData,
  reply: { success: boolean; errorMessage?: string },
): { close: true } | { close: false; data: FeedbackData } {
  if (reply.success) return { close: true };
  return { close: false, data: { ...data, error: reply.errorMessage || "unknown error" } };
}

export async function sendFeedback(docId: string): Promise<void> {
  const doc = feedbackDoc(docId);
  if (!doc || doc.state === "executing") return;
  const data = feedbackData(doc);
  layoutActions.updateDocument(docId, { state: "executing", data: { ...doc.data, error: "" } });
  let reply: { success: boolean; errorMessage?: string };
  try {
    reply = await getApi().call("CSSendFeedback", {
      feedbackType: data.feedbackType,
      message: data.message,
    });
  } catch (err) {
    reply = { success: false, errorMessage: err instanceof Error ? err.message : String(err) };
  }
  if (!feedbackDoc(docId)) return;
  const next = afterReply(data, reply);
  if (next.close) {
    layoutActions.updateDocument(docId, { state: "normal" });
    closeDocument(docId);
    return;
  }
  layoutActions.updateDocument(docId, { state: "normal", data: { ...next.data } });
  showAlert("Error", feedbackFailedPrefix + next.data.error);
}
