// SASL PLAIN (RFC 4616) with an empty authorization identity.
#include <openssl/crypto.h>

#include "xmpp/sasl/mechanism.h"

namespace xmpp::sasl {

namespace {

class Plain final : public Mechanism {
 public:
  Plain(std::string authcid, std::string password) : authcid_(std::move(authcid)), password_(std::move(password)) {}
  // OPENSSL_cleanse is used because a plain memset just before the memory is released may be
  // optimized away.
  ~Plain() override { OPENSSL_cleanse(password_.data(), password_.size()); }
  Plain(const Plain&) = delete;
  Plain& operator=(const Plain&) = delete;

  std::string Name() const override { return "PLAIN"; }

  Result<std::string> Start() override {
    // NUL separates the fields of the message, so one inside the user name would end it early and
    // push the remainder into the password.
    if (authcid_.find('\0') != std::string::npos || password_.find('\0') != std::string::npos) {
      return Fail(SaslErrc::Credentials, "PLAIN: the user name or password contains a NUL character");
    }
    std::string message;
    // The two extra bytes are the NULs. With "tim" and "pw" the message is 7 bytes: NUL, "tim",
    // NUL, "pw".
    message.reserve(authcid_.size() + password_.size() + 2);
    message += '\0';
    message += authcid_;
    message += '\0';
    message += password_;
    return message;
  }

  // Start already sends everything PLAIN has to say, so a challenge is out of sequence whatever it
  // contains.
  Result<std::string> Step(std::string_view) override {
    return Fail(SaslErrc::Sequence, "PLAIN: unexpected challenge from the server");
  }

  // PLAIN has no server message to check.
  Result<void> Finish(std::string_view) override { return {}; }

 private:
  std::string authcid_;
  std::string password_;
};

}  // namespace

std::unique_ptr<Mechanism> MakePlain(std::string authcid, std::string password) {
  return std::make_unique<Plain>(std::move(authcid), std::move(password));
}

}  // namespace xmpp::sasl
