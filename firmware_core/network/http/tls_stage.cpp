// The session behind https, set up from the variables and driven through the TLS protocol.
#include "firmware_core/network/http/tls_stage.h"

#include "base/memory/pool.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "firmware_core/network/tls/lists/lists.h"

namespace lumvo::firmware_core::network::http {
namespace {

// Wraps one child of the TLS driver so that callers pass in bytes and get back bytes to send or
// plain text. Open creates and configures the child; Start and TakeHandshake then share Respond to
// produce handshake flights until Established reports data transfer, after which Encrypt and
// Decrypt share Process. The child handle and the two protocol pointers are the shared state, and
// Close clears them together, so a failed Open leaves no session behind. Handshake and record
// calls use tls_ directly and so need a successful Open first.
EFI_SERVICE_BINDING_PROTOCOL* BindingOn(EFI_HANDLE handle) {
  return static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
      ProtocolOn(handle, EFI_TLS_PROTOCOL::kServiceBindingGuid).value_or(nullptr));
}

Result<EFI_HANDLE> TlsServiceHandle() {
  const Vector<EFI_HANDLE> handles = TRY(HandlesWith(EFI_TLS_PROTOCOL::kServiceBindingGuid));
  if (handles.empty()) return EFI_UNSUPPORTED;
  return handles[0];
}

// A refusal of the session's is the connection's refusal; running out of memory stays what it is.
EFI_STATUS Refusal(EFI_STATUS status) { return status == EFI_OUT_OF_RESOURCES ? status : EFI_ACCESS_DENIED; }

}  // namespace

bool TlsAvailable() { return TlsServiceHandle().has_value(); }

Result<void> TlsStage::Open(AsciiText host) {
  // Reopening drops the earlier session first; otherwise its child handle would be overwritten and
  // never destroyed.
  Close();
  service_ = TRY(TlsServiceHandle());
  EFI_SERVICE_BINDING_PROTOCOL* binding = BindingOn(service_);
  if (binding == nullptr) return EFI_UNSUPPORTED;
  TRY(binding->CreateChild(binding, &child_));
  auto* tls = static_cast<EFI_TLS_PROTOCOL*>(ProtocolOn(child_, EFI_TLS_PROTOCOL::kGuid).value_or(nullptr));
  configuration_ = static_cast<EFI_TLS_CONFIGURATION_PROTOCOL*>(
      ProtocolOn(child_, EFI_TLS_CONFIGURATION_PROTOCOL::kGuid).value_or(nullptr));
  tls_ = tls;
  if (tls_ == nullptr || configuration_ == nullptr) {
    Close();
    return EFI_UNSUPPORTED;
  }
  // Configure's errors pass through Refusal, so a missing authorities variable (EFI_NOT_FOUND)
  // surfaces as EFI_ACCESS_DENIED.
  if (const Result<void> configured = Configure(host); !configured) {
    Close();
    return Refusal(configured.error());
  }
  return {};
}

Result<void> TlsStage::Configure(AsciiText host) {
  constexpr EFI_TLS_CONNECTION_END kClient = EfiTlsClient;
  TRY(tls_->SetSessionData(tls_, EfiTlsConnectionEnd, const_cast<EFI_TLS_CONNECTION_END*>(&kClient), sizeof(kClient)));
  constexpr EFI_TLS_VERIFY kVerify = EFI_TLS_VERIFY_PEER;
  TRY(tls_->SetSessionData(tls_, EfiTlsVerifyMethod, const_cast<EFI_TLS_VERIFY*>(&kVerify), sizeof(kVerify)));

  // The host text carries a length, while HostName is a bare pointer, so a terminated copy is made
  // that outlives the call below.
  Vector<char> name = TRY(Vector<char>::CopyOf(std::span(host.data(), host.size())));
  TRY(name.Append('\0'));
  EFI_TLS_VERIFY_HOST verify{.Flags = EFI_TLS_VERIFY_FLAG_NO_PARTIAL_WILDCARDS, .HostName = name.data()};
  TRY(tls_->SetSessionData(tls_, EfiTlsVerifyHost, &verify, sizeof(verify)));

  // The list, when there is one, is all that is offered.
  if (const Result<Buffer> ciphers = ReadVariableToPool(kHttpTlsCipherListVariable, kHttpTlsCipherListVendorGuid)) {
    TRY(tls_->SetSessionData(tls_, EfiTlsCipherList, const_cast<uint8_t*>(ciphers->data()), ciphers->size()));
  } else if (ciphers.error() != EFI_NOT_FOUND) {
    // Only an absent variable leaves the driver's own suites in place; any other read error stops
    // the setup.
    return ciphers.error();
  }

  // An entry that does not decode is passed over; without any that does, there is nothing to verify against.
  const Buffer authorities = TRY(ReadVariableToPool(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID));
  bool any = false;
  for (const Bytes entry : tls::X509EntriesIn(authorities)) {
    // The |= still calls SetData after an earlier success, so every entry is offered to the
    // driver.
    any |= configuration_->SetData(configuration_, EfiTlsConfigDataTypeCACertificate,
                                   const_cast<uint8_t*>(entry.data()), entry.size()) == EFI_SUCCESS;
  }
  return any ? Result<void>() : EFI_ACCESS_DENIED;
}

void TlsStage::Close() {
  // child_ is emptied before the child is destroyed, so a repeated Close, such as the
  // destructor's, returns early.
  const EFI_HANDLE child = std::exchange(child_, nullptr);
  tls_ = nullptr;
  configuration_ = nullptr;
  if (child == nullptr) return;
  if (EFI_SERVICE_BINDING_PROTOCOL* binding = BindingOn(service_)) Ignore(binding->DestroyChild(binding, child));
}

Result<Buffer> TlsStage::Respond(uint8_t* request, size_t size) {
  Buffer flight;
  size_t room = 0;
  // With no buffer and zero room this asks for the size: for a 300-byte answer room becomes 300,
  // and the loop resizes and fetches it. Success here means no answer, and the flight stays empty.
  EFI_STATUS status = tls_->BuildResponsePacket(tls_, request, size, nullptr, &room);
  // What did not fit waits in the session, to be asked for without the request.
  while (status == EFI_BUFFER_TOO_SMALL) {
    TRY(flight.Resize(room));
    status = tls_->BuildResponsePacket(tls_, nullptr, 0, flight.data(), &room);
  }
  if (EFI_ERROR(status)) return Refusal(status);
  flight.Truncate(room);
  return flight;
}

Result<Buffer> TlsStage::Start() { return Respond(nullptr, 0); }

Result<Buffer> TlsStage::TakeHandshake(Bytes arrived) {
  // A call without a request is how Start asks for the first flight, so an empty arrival must not
  // get that far.
  if (arrived.empty()) return Buffer();
  return Respond(const_cast<uint8_t*>(arrived.data()), arrived.size());
}

bool TlsStage::Established() const {
  EFI_TLS_SESSION_STATE state = EfiTlsSessionError;
  size_t size = sizeof(state);
  return tls_ != nullptr && tls_->GetSessionData(tls_, EfiTlsSessionState, &state, &size) == EFI_SUCCESS &&
         state == EfiTlsSessionDataTransferring;
}

Result<Buffer> TlsStage::Process(Bytes input, EFI_TLS_CRYPT_MODE mode) {
  if (input.empty()) return Buffer();
  if (input.size() > UINT32_MAX) return EFI_INVALID_PARAMETER;
  EFI_TLS_FRAGMENT_DATA fragment{static_cast<uint32_t>(input.size()), const_cast<uint8_t*>(input.data())};
  // On success the driver has replaced table and count with its own output, which is released
  // below; the input fragment stays on the stack.
  EFI_TLS_FRAGMENT_DATA* table = &fragment;
  uint32_t count = 1;
  if (const EFI_STATUS status = tls_->ProcessPacket(tls_, &table, &count, mode); EFI_ERROR(status)) {
    return Refusal(status);
  }
  Result<Buffer> output = Buffer();
  for (const EFI_TLS_FRAGMENT_DATA& each : std::span(table, count)) {
    // After a failed append the loop goes on without copying, so that the remaining fragment
    // buffers are still released.
    if (output && each.FragmentLength != 0) {
      if (const Result<void> kept = output->AppendAll(BytesAt(each.FragmentBuffer, each.FragmentLength)); !kept) {
        output = kept.error();
      }
    }
    PoolRelease(each.FragmentBuffer);
  }
  PoolRelease(table);
  return output;
}

Result<Buffer> TlsStage::Encrypt(Bytes plain) { return Process(plain, EfiTlsEncrypt); }

Result<Buffer> TlsStage::Decrypt(Bytes records) { return Process(records, EfiTlsDecrypt); }

}  // namespace lumvo::firmware_core::network::http
