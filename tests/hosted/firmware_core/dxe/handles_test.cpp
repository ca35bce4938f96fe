// The handle database, and binding drivers to controllers.
#include <gtest/gtest.h>

#include "tests/support/hosted/machine.h"
#include "uefi/protocol/driver_binding.h"
#include "uefi/protocol/driver_override.h"

namespace lumvo::tests {
namespace {

constexpr EFI_GUID kBus = "00000001-0000-0000-0000-000000000000"_guid;
constexpr EFI_GUID kDevice = "00000002-0000-0000-0000-000000000000"_guid;

EFI_HANDLE Install(const EFI_GUID& protocol, const void* interface = nullptr, EFI_HANDLE handle = nullptr) {
  EXPECT_EQ(BootServices().InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE, interface), EFI_SUCCESS);
  return handle;
}

EFI_STATUS Open(EFI_HANDLE handle, const EFI_GUID& protocol, EFI_HANDLE agent, EFI_HANDLE controller, uint32_t how) {
  void* interface = nullptr;
  return BootServices().OpenProtocol(handle, &protocol, &interface, agent, controller, how);
}

// Takes controllers with one protocol, makes children that have kDevice, and logs what it is asked to do.
struct Driver : EFI_DRIVER_BINDING_PROTOCOL {
  Driver(std::string& log, char name, const EFI_GUID& needs, uint32_t version, size_t child_count = 0)
      : EFI_DRIVER_BINDING_PROTOCOL{
            [](auto* self, EFI_HANDLE controller, auto*) { return static_cast<Driver*>(self)->Probe(controller); },
            [](auto* self, EFI_HANDLE controller, auto*) { return static_cast<Driver*>(self)->Take(controller); },
            [](auto* self, auto... arguments) { return static_cast<Driver*>(self)->Leave(arguments...); },
            version,
            nullptr,
            nullptr},
        log(log),
        name(name),
        needs(needs),
        child_count(child_count) {
    ImageHandle = DriverBindingHandle = Install(kGuid, this);
  }

  EFI_STATUS Probe(EFI_HANDLE controller) {
    TRY(Open(controller, needs, ImageHandle, controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
    return BootServices().CloseProtocol(controller, &needs, ImageHandle, controller);
  }

  EFI_STATUS Take(EFI_HANDLE controller) {
    log += {'+', name};
    TRY(Open(controller, needs, ImageHandle, controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
    children.clear();
    while (children.size() < child_count) {
      TRY(Open(controller, needs, ImageHandle, children.emplace_back(Install(kDevice)),
               EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
    }
    return EFI_SUCCESS;
  }

  EFI_STATUS Leave(EFI_HANDLE controller, size_t count, const EFI_HANDLE* leaving) {
    if (stubborn) return EFI_DEVICE_ERROR;
    log += std::string{'-', name} + (count == 0 ? "" : std::to_string(count));
    for (const EFI_HANDLE child : std::span(leaving, count)) {
      TRY(BootServices().CloseProtocol(controller, &needs, ImageHandle, child));
      TRY(BootServices().UninstallProtocolInterface(child, &kDevice, nullptr));
    }
    return count > 0 ? EFI_SUCCESS : BootServices().CloseProtocol(controller, &needs, ImageHandle, controller);
  }

  std::string& log;
  char name;
  EFI_GUID needs;
  size_t child_count;
  std::vector<EFI_HANDLE> children;
  bool stubborn = false;
};

class Handles : public testing::Test {
 protected:
  std::string TakeLog() { return std::exchange(log, ""); }

  Machine machine;
  EFI_BOOT_SERVICES& services = BootServices();
  std::string log;
  EFI_HANDLE controller = Install(kBus);
};

TEST_F(Handles, ATreeIsConnectedAndTakenDownChildByChild) {
  Driver bus(log, 'b', kBus, 1, 3);
  const Driver device(log, 'd', kDevice, 1);
  const size_t in_use = machine.PoolInUse();
  EXPECT_EQ(services.ConnectController(controller, nullptr, nullptr, false), EFI_SUCCESS);
  EXPECT_EQ(TakeLog(), "+b");
  EXPECT_EQ(services.ConnectController(controller, nullptr, nullptr, true), EFI_NOT_FOUND);
  EXPECT_EQ(TakeLog(), "+d+d+d");

  EXPECT_EQ(services.DisconnectController(controller, device.ImageHandle, nullptr), EFI_SUCCESS);
  EXPECT_EQ(services.DisconnectController(controller, nullptr, bus.children[1]), EFI_SUCCESS);
  EXPECT_EQ(TakeLog(), "-b1-d");
  EXPECT_EQ(services.DisconnectController(controller, nullptr, bus.children[1]), EFI_INVALID_PARAMETER);
  EXPECT_EQ(services.DisconnectController(controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(TakeLog(), "-b2-d-d-b");
  EXPECT_EQ(machine.PoolInUse(), in_use);
}

TEST_F(Handles, DriversAreTriedByPreferenceThenByVersion) {
  const Driver oldest(log, 'o', kBus, 1);
  const Driver newest(log, 'n', kBus, 9);
  const Driver family(log, 'f', kBus, 2);
  const auto connect = [&](const EFI_HANDLE* preferred) {
    EXPECT_EQ(services.ConnectController(controller, preferred, nullptr, false), EFI_SUCCESS);
    EXPECT_EQ(services.DisconnectController(controller, nullptr, nullptr), EFI_SUCCESS);
    return TakeLog();
  };
  EXPECT_EQ(connect(nullptr), "+n-n");

  struct BusChoice : EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL {
    EFI_HANDLE image;
  } bus_choice{{[](auto* self, EFI_HANDLE* image) {
                 return std::exchange(*image, static_cast<BusChoice*>(self)->image) ? EFI_NOT_FOUND : EFI_SUCCESS;
               }},
               oldest.ImageHandle};
  Install(bus_choice.kGuid, &bus_choice, controller);
  EXPECT_EQ(connect(nullptr), "+o-o");

  EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL membership{[](auto*) { return 1U; }};
  Install(membership.kGuid, &membership, family.ImageHandle);
  EXPECT_EQ(connect(nullptr), "+f-f");

  const EFI_HANDLE preferred[] = {newest.ImageHandle, nullptr};
  EXPECT_EQ(connect(preferred), "+n-n");
}

TEST_F(Handles, AnInterfaceInUseIsChangedOnlyIfItsDriverLetsGo) {
  Driver driver(log, 'a', kBus, 1);
  ASSERT_EQ(services.ConnectController(controller, nullptr, nullptr, false), EFI_SUCCESS);
  EXPECT_EQ(Open(controller, kBus, driver.ImageHandle, controller, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_ALREADY_STARTED);
  EXPECT_EQ(Open(controller, kBus, ImageHandle(), controller, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_ACCESS_DENIED);
  EXPECT_EQ(services.ReinstallProtocolInterface(controller, &kBus, nullptr, &log), EFI_SUCCESS);
  EXPECT_EQ(TakeLog(), "+a-a+a");

  driver.stubborn = true;
  Install(kDevice, nullptr, controller);
  EXPECT_EQ(services.DisconnectController(controller, nullptr, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(services.UninstallProtocolInterface(controller, &kBus, &log), EFI_ACCESS_DENIED);
  EXPECT_EQ(services.UninstallMultipleProtocolInterfaces(controller, &kDevice, nullptr, &kBus, &log, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Open(controller, kDevice, nullptr, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL), EFI_SUCCESS);
  EXPECT_EQ(Open(controller, kBus, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_ACCESS_DENIED);

  driver.stubborn = false;
  EXPECT_EQ(Open(controller, kBus, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EXPECT_EQ(TakeLog(), "-a");
  for (int repeat = 0; repeat < 2; ++repeat) {
    EXPECT_EQ(Open(controller, kBus, driver.ImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  }
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
  size_t count = 0;
  ASSERT_EQ(services.OpenProtocolInformation(controller, &kBus, &entries, &count), EFI_SUCCESS);
  ASSERT_GE(count, 2U);
  EXPECT_EQ(entries[count - 2].Attributes, EFI_OPEN_PROTOCOL_EXCLUSIVE);
  EXPECT_EQ(entries[count - 1].OpenCount, 2U);

  EXPECT_EQ(services.CloseProtocol(controller, &kBus, ImageHandle(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(services.UninstallMultipleProtocolInterfaces(controller, &kDevice, nullptr, &kBus, &log, nullptr),
            EFI_SUCCESS);
  Install(kBus);
  EXPECT_EQ(Open(controller, kBus, nullptr, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL), EFI_INVALID_PARAMETER);
}

TEST_F(Handles, ARegistrationReportsEachInterfaceOnce) {
  EFI_EVENT event = nullptr;
  void* key = nullptr;
  ASSERT_EQ(services.CreateEvent(0, 0, nullptr, nullptr, &event), EFI_SUCCESS);
  ASSERT_EQ(services.RegisterProtocolNotify(&kBus, event, &key), EFI_SUCCESS);
  const auto next = [&] {
    EFI_HANDLE handle = nullptr;
    size_t size = sizeof(EFI_HANDLE);
    Ignore(services.LocateHandle(ByRegisterNotify, nullptr, key, &size, &handle));
    return handle;
  };
  Install(kDevice);
  EXPECT_EQ(services.CheckEvent(event), EFI_NOT_READY);
  const EFI_HANDLE second = Install(kBus);
  EXPECT_EQ(services.CheckEvent(event), EFI_SUCCESS);
  EXPECT_EQ((std::vector{next(), next(), next()}), (std::vector<EFI_HANDLE>{controller, second, nullptr}));
  EXPECT_EQ(services.ReinstallProtocolInterface(controller, &kBus, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(services.CheckEvent(event), EFI_SUCCESS);
  EXPECT_EQ(next(), controller);

  EXPECT_EQ(services.CloseEvent(event), EFI_SUCCESS);
  Install(kBus);
  EXPECT_EQ(next(), nullptr);
}

TEST_F(Handles, DevicePathsFindTheNearestHandleAndAreNotDoubled) {
  const uint8_t parent[] = {1, 1, 6, 0, 0, 7, 0x7F, 0xFF, 4, 0};
  const uint8_t child[] = {1, 1, 6, 0, 0, 7, 1, 1, 6, 0, 0, 8, 0x7F, 0xFF, 4, 0};
  const EFI_GUID* path_protocol = &EFI_DEVICE_PATH_PROTOCOL::kGuid;
  Install(*path_protocol, parent, controller);

  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(services.InstallMultipleProtocolInterfaces(&handle, &kDevice, nullptr, path_protocol, parent, nullptr),
            EFI_ALREADY_STARTED);
  const size_t in_use = machine.PoolInUse();
  machine.FailEachAllocation([&] {
    const auto status =
        services.InstallMultipleProtocolInterfaces(&handle, &kDevice, nullptr, path_protocol, child, nullptr);
    EXPECT_EQ(status, machine.AllocationFailed() ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS);
    EXPECT_EQ(handle == nullptr && machine.PoolInUse() == in_use, machine.AllocationFailed());
  });

  for (const auto& [protocol, owner, skipped] : {std::tuple(&kBus, controller, 6), {path_protocol, handle, 12}}) {
    const auto* rest = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(child);
    EFI_HANDLE found = nullptr;
    EXPECT_EQ(services.LocateDevicePath(protocol, &rest, &found), EFI_SUCCESS);
    EXPECT_EQ(found, owner);
    EXPECT_EQ(AddressOf(rest), AddressOf(child + skipped));
  }
}

}  // namespace
}  // namespace lumvo::tests
