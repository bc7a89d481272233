// Uploading a file held in memory: ask the upload service for a slot, PUT
// the bytes to it and hand back the download URL.
#include <uuid/uuid.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "sdk/client.h"
#include "sdk/upload.h"
#include "sdk/upload_errors.h"
#include "upload_http.h"

namespace sdk {
namespace {

using xmpp::Errc;

// A random (version 4) UUID in its 36-character lower-case text form.
std::string NewRequestId() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

// The last element of a path or file URI; trailing slashes do not count.
std::string LastPathElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  return std::string(slash == path.npos ? path : path.substr(slash + 1));
}

}  // namespace

std::chrono::milliseconds TransferDeadline(const UploadTransferLimits& limits, std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const auto perMiB = static_cast<std::uint64_t>(std::max<std::int64_t>(limits.totalPerMiB.count(), 0));
  // Whole MiB and the rest apart, so a file of any size cannot overflow.
  const std::uint64_t extra = bytes / kMiB * perMiB + bytes % kMiB * perMiB / kMiB;
  return limits.totalBase + std::chrono::milliseconds(static_cast<std::int64_t>(extra));
}

UploadTransferLimits XmppClient::UploadLimits() const {
  UploadTransferLimits limits;
  limits.totalBase = deadlines.uploadBase;
  limits.totalPerMiB = deadlines.uploadPerMiB;
  return limits;
}

Result<std::pair<PutURL, std::string>> XmppClient::getUploadSlot(const UploadRequestDetails& request,
                                                                 const xmpp::Context& cancel) {
  // Read once: discovery may replace it while this upload runs.
  auto component = HttpUploadComponent.load();
  if (!component || component->Jid.String().empty()) {
    return xmpp::Fail(UploadErrc::NoService, "no upload component found yet, try discovering services");
  }
  if (request.Size > component->MaxFileSize) {
    return xmpp::Fail(UploadErrc::TooLarge, "upload size too large, want " + std::to_string(request.Size) + ", have " +
                                       std::to_string(component->MaxFileSize));
  }

  auto payload = Encode(request);
  xmpp::xml::Builder iq("iq");
  iq.Attr("id", NewRequestId()).Attr("to", component->Jid.String()).Attr("type", "get").Append(payload.Root());

  // A limit of its own: an upload is not bounded by the client's context,
  // only by the caller's.
  auto [ctx, cancelSlot] = xmpp::Context::WithTimeout(cancel, deadlines.uploadSlot);
  struct CancelAtExit {
    xmpp::Context::CancelFunc& fn;
    ~CancelAtExit() { fn(); }
  } cancelAtExit{cancelSlot};

  Result<xmpp::xml::Stanza> answer = xmpp::Fail(Errc::Closed, "not connected");
  if (auto session = Session.load()) answer = session->SendIq(ctx, std::move(iq).Finish());
  if (!answer) return xmpp::Fail(Error::Wrap("failed to send iq requesting upload slot, ", answer.error()));

  // The answer is ours alone (a copy); decoding it holds up nobody.
  auto slot = DecodeUploadSlotResponse(answer->Root());
  if (!slot) return xmpp::Fail(Error::Wrap("failed to decode upload slot response, ", slot.error()));
  return std::pair{std::move(slot->Slot.Put), std::move(slot->Slot.Get.URL)};
}

Result<std::string> XmppClient::UploadFileFromBytes(const std::string& filename, const std::string& content) {
  return UploadFileFromBytes(xmpp::Context::Background(), filename, content, UploadLimits());
}

Result<std::string> XmppClient::UploadFileFromBytes(const xmpp::Context& cancel, const std::string& filename,
                                                    const std::string& content, const UploadTransferLimits& limits,
                                                    const UploadProgress& progress) {
  if (filename.empty() || content.empty()) return xmpp::Fail(UploadErrc::Input, "filename and content cannot be empty");

  UploadRequestDetails request;
  request.Filename = LastPathElement(filename);
  request.Size = static_cast<std::int64_t>(content.size());
  auto slot = getUploadSlot(request, cancel);
  if (!slot) return xmpp::Fail(Error::Wrap("failed to get upload slot: ", slot.error()));
  auto& [put, getUrl] = *slot;
  if (getUrl.empty()) return xmpp::Fail(UploadErrc::BadSlot, "upload slot is malformed");
  // The link is handed to the user as a download address: one of another
  // kind fails the upload before anything is sent.
  if (auto https = detail::CheckHttpsUrl(getUrl, "get"); !https) {
    return xmpp::Fail(Error::Wrap("upload slot is malformed: ", https.error()));
  }

  auto status = detail::HttpPut(cancel, put.URL, detail::RequestHeaders(put.Headers), content, limits, progress);
  if (!status) {
    const bool notFormed =
        status.error().code() == UploadErrc::BadRequest || status.error().code() == UploadErrc::NotHttps;
    return xmpp::Fail(
        Error::Wrap(notFormed ? "failed to create upload request: " : "failed to upload file: ", status.error()));
  }
  if (*status != 200 && *status != 201) {
    return xmpp::Fail(
        Error(UploadErrc::Status, "upload failed with status code: " + std::to_string(*status), HttpStatusCode(*status)));
  }
  return std::move(getUrl);
}

}  // namespace sdk
