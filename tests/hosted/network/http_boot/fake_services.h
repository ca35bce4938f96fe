// The services under HTTP boot, played by the test on one controller: a DHCPv4 child that puts scripted offers to
// its caller as the core's client would (every offer, then the choice at the end of the try), an HTTP child that
// answers each request from a script, and the IPv4 settings that HTTP boot writes.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/device_path/device_path.h"
#include "base/services/protocol.h"
#include "uefi/protocol/adapter_information.h"
#include "uefi/protocol/dhcp4.h"
#include "uefi/protocol/http.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::tests {

struct ScriptedResponse {
  EFI_HTTP_STATUS_CODE code = HTTP_STATUS_200_OK;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> body;          // Each read gets at most one of these, or a part of one.
  EFI_STATUS body_failure = EFI_SUCCESS;  // What a read past the body's pieces gets.
};

struct SeenRequest {
  EFI_HTTP_METHOD method;
  std::u16string url;
  std::map<std::string, std::string> headers;
};

class FakeHttpBootServices {
 public:
  FakeHttpBootServices();
  ~FakeHttpBootServices();

  EFI_HANDLE Controller() const { return controller_; }
  DevicePathView Path() const { return path_; }

  // DHCPv4: the offers of the one try, as whole messages.
  std::vector<std::vector<uint8_t>> offers;
  std::vector<EFI_DHCP4_EVENT> dhcp_events;
  std::vector<uint8_t> chosen;  // The message that the caller chose.
  int dhcp_starts = 0;

  // HTTP: one response for each request, in order.
  std::deque<ScriptedResponse> responses;
  std::vector<SeenRequest> requests;
  int http_children = 0;

  // The link, as the adapter's information tells it.
  bool link = true;

  // IPv4 settings.
  EFI_IP4_CONFIG2_POLICY policy = Ip4Config2PolicyDhcp;
  std::vector<uint8_t> dns_servers;
  std::vector<uint8_t> gateway;

 private:
  struct Dhcp4Child;
  struct HttpChild;

  static FakeHttpBootServices* self;

  EFI_HANDLE controller_ = nullptr;
  DevicePath path_;
  DevicePath card_path_;
  EFI_SERVICE_BINDING_PROTOCOL dhcp_binding_;
  EFI_SERVICE_BINDING_PROTOCOL http_binding_;
  EFI_IP4_CONFIG2_PROTOCOL config_;
  EFI_SIMPLE_NETWORK_MODE network_mode_{};
  EFI_SIMPLE_NETWORK_PROTOCOL network_{};
  EFI_ADAPTER_INFORMATION_PROTOCOL information_;
  std::vector<std::unique_ptr<Dhcp4Child>> dhcp_children_;
  std::vector<std::unique_ptr<HttpChild>> http_children_list_;

  friend struct Dhcp4Child;
  friend struct HttpChild;
};

}  // namespace lumvo::tests
