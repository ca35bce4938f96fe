// An IPsec protocol played by the test, for either IP layer to pass its datagrams through. Outbound it puts a mark in
// front of the payload that names the protocol it carried, and makes the header's protocol ESP; inbound it takes
// apart what it marked and gives the header the inner protocol back, or, as the end of a tunnel, clears the outer
// header. What it rebuilt lies in one fragment of its own, outstanding until the layer signals its recycle event.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <list>
#include <vector>

#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "uefi/protocol/ip4.h"
#include "uefi/protocol/ip6.h"
#include "uefi/protocol/ipsec.h"

namespace lumvo::tests {

class FakeIpsec {
 public:
  static constexpr uint8_t kEsp = 50;

  // Of the datagrams it is to see: 4 or 6.
  explicit FakeIpsec(uint8_t version) : version_(version) {
    installed_ = Must(InstalledProtocols::Install(nullptr, {{EFI_IPSEC2_PROTOCOL::kGuid, &record_}}));
  }

  static std::vector<uint8_t> Mark(uint8_t protocol) { return {'E', 'S', 'P', '!', protocol, 0, 0, 0}; }

  void Disable(bool disabled) { record_.protocol.DisabledFlag = disabled; }
  // Rebuilt fragments not yet given back.
  size_t Outstanding() const { return rebuilt_.size(); }

  EFI_STATUS failure = EFI_SUCCESS;  // What each call answers instead, where it is an error.
  bool tunnel = false;
  size_t calls = 0;

 private:
  static constexpr size_t kMarkSize = 8;

  struct Record {
    EFI_IPSEC2_PROTOCOL protocol;
    FakeIpsec* owner;
  };
  struct Rebuilt {
    FakeIpsec* owner;
    std::vector<uint8_t> bytes;
    EFI_IPSEC_FRAGMENT_DATA fragment;
    EFI_EVENT recycle;
  };

  static void Recycle(EFI_EVENT event, void* context) {
    auto* rebuilt = static_cast<Rebuilt*>(context);
    Ignore(BootServices().CloseEvent(event));
    rebuilt->owner->rebuilt_.remove_if([&](const Rebuilt& entry) { return &entry == rebuilt; });
  }

  static EFI_STATUS Process(EFI_IPSEC2_PROTOCOL* self, EFI_HANDLE, uint8_t version, void* ip_head, uint8_t* last_head,
                            void**, uint32_t*, EFI_IPSEC_FRAGMENT_DATA** table, uint32_t* count,
                            EFI_IPSEC_TRAFFIC_DIR direction, EFI_EVENT* recycle) {
    FakeIpsec& fake = *reinterpret_cast<Record*>(self)->owner;
    ++fake.calls;
    EXPECT_EQ(version, fake.version_);
    if (EFI_ERROR(fake.failure)) return fake.failure;
    std::vector<uint8_t> payload;
    for (uint32_t index = 0; index < *count; ++index) {
      const auto* bytes = static_cast<const uint8_t*>((*table)[index].FragmentBuffer);
      payload.insert(payload.end(), bytes, bytes + (*table)[index].FragmentLength);
    }
    auto* header = static_cast<uint8_t*>(ip_head);
    uint8_t& protocol =
        header[version == 4 ? offsetof(EFI_IP4_HEADER, Protocol) : offsetof(EFI_IP6_HEADER, NextHeader)];
    std::vector<uint8_t> rebuilt;
    if (direction == EfiIPsecOutBound) {
      rebuilt = Mark(*last_head);
      rebuilt.insert(rebuilt.end(), payload.begin(), payload.end());
      *last_head = protocol = kEsp;
    } else {
      if (*last_head != kEsp || payload.size() < kMarkSize || !std::equal(payload.begin(), payload.begin() + 4, "ESP!"))
        return EFI_SUCCESS;
      rebuilt.assign(payload.begin() + kMarkSize, payload.end());
      if (fake.tunnel) {
        std::fill_n(header, version == 4 ? sizeof(EFI_IP4_HEADER) : sizeof(EFI_IP6_HEADER), 0);
      } else {
        *last_head = protocol = payload[4];
      }
    }
    Rebuilt& entry = fake.rebuilt_.emplace_back(Rebuilt{&fake, std::move(rebuilt), {}, nullptr});
    entry.fragment = {static_cast<uint32_t>(entry.bytes.size()), entry.bytes.data()};
    EXPECT_OK(BootServices().CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Recycle, &entry, &entry.recycle));
    *table = &entry.fragment;
    *count = 1;
    *recycle = entry.recycle;
    return EFI_SUCCESS;
  }

  uint8_t version_;
  Record record_{{Process, Process, nullptr, false}, this};
  std::list<Rebuilt> rebuilt_;
  InstalledProtocols installed_;
};

}  // namespace lumvo::tests
