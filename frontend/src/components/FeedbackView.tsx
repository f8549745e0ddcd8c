import { Button, Select } from "../designerui";
import type { DocumentViewProps, GenericDocument } from "../entities/document";
import {
  changeFeedback,
  feedbackData,
  feedbackFailedPrefix,
  feedbackTypes,
  sendFeedback,
  sendingText,
} from "../services/feedback";

export function FeedbackView({ doc }: DocumentViewProps<GenericDocument>) {
  const data = feedbackData(doc);
  if (doc.state === "executing") {
    return (
      <div className="utility-view">
        <div className="utility-view__inner busy-block" role="status">
          <span className="spinner" aria-hidden />
          {sendingText}
        </div>
      </div>
    );
  }
  return (
    <div className="utility-view feedback" data-feedback>
      <form
        className="utility-view__inner feedback__form"
        onSubmit={(e) => {
          e.preventDefault();
          void sendFeedback(doc.id);
        }}
      >
        {data.error ? (
          <div className="error-text" role="alert">
            {feedbackFailedPrefix + data.error}
          </div>
        ) : null}
        <label>
          <span>Feedback type</span>
          <Select
            ariaLabel="Feedback type"
            value={data.feedbackType}
            options={feedbackTypes}
            onChange={(feedbackType) => changeFeedback(doc.id, { feedbackType })}
          />
        </label>
        <label>
          <span>Message</span>
          <textarea
            className="dui-input feedback__message"
            aria-label="Message"
            rows={5}
            value={data.message}
            onChange={(e) => changeFeedback(doc.id, { message: e.target.value })}
          />
        </label>
        <div>
          <Button type="submit" variant="primary">
            Send
          </Button>
        </div>
      </form>
    </div>
  );
}
