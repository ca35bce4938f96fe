// Puts the hosted machine together, and drives it.
#include "tests/support/hosted/machine.h"

#include <iostream>

#include "base/device_path/handles.h"
#include "tests/support/check.h"
#include "tests/support/hosted/allocations.h"
#include "tests/support/hosted/shared_object.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::tests {
namespace {

constexpr uint8_t kFirstDiskSlot = 2;

void Connect(EFI_HANDLE device) { Ignore(BootServices().ConnectController(device, nullptr, nullptr, true)); }

std::u16string FileName(const std::string& path) {
  std::u16string name = Ucs2(path);
  std::ranges::replace(name, u'/', u'\\');
  return name;
}

}  // namespace

std::string keys::Function(int number) {
  constexpr const char* kSequences[] = {"OP",   "OQ",   "OR",   "OS",   "[15~", "[17~",
                                        "[18~", "[19~", "[20~", "[21~", "[23~", "[24~"};
  return kEscape + std::span(kSequences)[number - 1];
}

// Everything that a reset wipes out.
struct Machine::Session {
  explicit Session(const MachineOptions& options)
      : hand_off(options.memory, options.volume, options.hobs), screen(options.columns, options.rows) {}

  ~Session() {
    processor.Abandon();
    BindImage(nullptr, &table_without_machine);
  }

  // An image that has gone leaves its copy of the shared object to the next.
  EntryFunction Resolve(const void* entry, EFI_HANDLE image) {
    const std::string name = NameAtEntry(entry);
    if (const EntryFunction* function = FunctionNamed(name)) return *function;
    std::erase_if(images, [](const auto& each) { return !HasProtocol(each.first, EFI_LOADED_IMAGE_PROTOCOL::kGuid); });
    return images.try_emplace(image, SharedObjectPath(name)).first->second.Entry<EFI_IMAGE_ENTRY_POINT>();
  }

  EFI_SYSTEM_TABLE& table_without_machine = SystemTable();
  HandOff hand_off;
  SharedObject core{SharedObjectPath("HostedCore")};
  std::map<EFI_HANDLE, SharedObject> images;
  std::optional<Allocations> allocations;
  Processor processor{[this](const void* entry, EFI_HANDLE image) { return Resolve(entry, image); }};
  Screen screen;
  FakeSerial serial{processor, screen};
  std::list<std::u16string> load_options;
  std::optional<EFI_STATUS> exit_status;
  size_t expected_up_to = 0;
};

Machine::Machine(MachineOptions options)
    : options_(std::move(options)), chipset_([this] { return (time_before_reset_ + Now()) / Seconds(1); }) {
  chipset_.SetRandomNumbers(options_.random_numbers);
  PowerOn();
  if (!options_.files.empty()) AddDiskWith(options_.files);
}

Machine::~Machine() = default;

void Machine::Restart() {
  time_before_reset_ += Now();
  session_.reset();
  chipset_.reset_request.reset();
  PowerOn();
}

void Machine::PowerOn() {
  session_ = std::make_unique<Session>(options_);
  const auto attach = [this](EFI_SYSTEM_TABLE& table, const CoreHooks& hooks) {
    session_->processor.Attach(hooks);
    session_->allocations.emplace(*table.BootServices, options_.checked_pool, options_.memory);
    BindImage(nullptr, &table);
  };
  const CoreStart start{
      session_->processor, session_->hand_off.HobList(), {flash, {}, FakeChipset::kPowerManagementBlock}, attach};
  EFI_HANDLE image = nullptr;
  Must(Result<void>(session_->core.Entry<CoreEntry>()(start, image)));
  BindImage(image, &SystemTable());

  session_->serial.Plug();
  if (options_.console) Connect(session_->serial.handle);
  for (FakeDisk& disk : disks_) {
    if (disk.handle == nullptr) continue;
    disk.Plug();
    Connect(disk.handle);
  }
}

FakeDisk& Machine::AddDisk(Blob image, uint32_t block_size) {
  FakeDisk& disk =
      disks_.emplace_back(std::move(image), block_size, static_cast<uint8_t>(kFirstDiskSlot + disks_.size()));
  disk.Plug();
  Connect(disk.handle);
  return disk;
}

FakeDisk& Machine::AddDiskWith(const Files& files, size_t size) {
  FakeDisk& disk = AddDisk(EmptyFatVolume(size));
  for (const auto& [path, contents] : files) WriteFile(path, contents, disks_.size() - 1);
  return disk;
}

void Machine::WriteFile(const std::string& path, const Contents& contents, size_t disk) {
  const File root = Must(File::OpenVolume(Disk(disk).handle));
  const std::u16string name = FileName(path);
  for (size_t end = name.find(u'\\', 1); end != name.npos; end = name.find(u'\\', end + 1)) {
    Must(root.Open(name.substr(0, end).c_str(), kCreateMode, EFI_FILE_DIRECTORY));
  }
  if (name.ends_with(u'\\')) return;
  if (auto old = root.Open(name.c_str(), kReadWriteMode)) Ignore(old->Delete());
  Must(Must(root.Open(name.c_str(), kCreateMode)).Write(BytesOf(contents)));
}

std::optional<std::string> Machine::ReadFile(const std::string& path, size_t disk) {
  const auto file = Must(File::OpenVolume(Disk(disk).handle)).Open(FileName(path).c_str());
  if (!file) return std::nullopt;
  if (Must(file->Info()).IsDirectory()) return "";
  const Buffer contents = Must(file->ReadAll());
  return std::string(contents.begin(), contents.end());
}

EFI_HANDLE Machine::Load(const std::string& name, std::u16string_view load_options) {
  const auto listed = std::ranges::find(options_.volume, name, &VolumeFile::name);
  const bool in_volume = listed != options_.volume.end();
  const VolumeFile file = in_volume ? *listed : VolumeFile(name);
  const EFI_HANDLE volume = Must(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->DeviceHandle;
  DevicePathBuilder builder;
  builder.Append(Must(DevicePathOfHandle(volume)))
      .AppendNode(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH{.FvFileName = file.guid});
  const DevicePath path = Must(builder.Finish());

  EFI_HANDLE image = nullptr;
  const void* source = in_volume ? nullptr : file.image.data();
  Must(Result<void>(BootServices().LoadImage(false, ImageHandle(), path.Raw(), source, file.image.size(), &image)));
  if (load_options.empty()) return image;
  const std::u16string& kept = session_->load_options.emplace_back(load_options);
  auto* loaded = Must(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image));
  loaded->LoadOptions = kept.c_str();
  loaded->LoadOptionsSize = static_cast<uint32_t>(WideStrByteSize(kept));
  return image;
}

void Machine::Launch(const std::string& name, std::u16string_view load_options) {
  Launch([this, image = Load(name, load_options)] {
    const EFI_STATUS status = BootServices().StartImage(image, nullptr, nullptr);
    session_->exit_status = status;
  });
}

void Machine::Launch(std::function<void()> program) {
  session_->exit_status.reset();
  session_->processor.Load(std::move(program));
  Settle();
}

std::optional<EFI_STATUS> Machine::Finish(uint64_t limit) {
  session_->processor.RunUntil([] { return false; }, limit);
  return session_->exit_status;
}

bool Machine::IsRunning() const { return session_->processor.HasProgram(); }

void Machine::Send(std::string_view typed) {
  session_->serial.input.append_range(typed);
  session_->processor.NoteActivity();
}

std::string Machine::Type(std::string_view typed) {
  const size_t printed_before = Display().Transcript().size();
  Send(typed);
  Settle();
  return Display().Transcript().substr(printed_before);
}

void Machine::Settle() {
  RunUntil([this] { return session_->processor.IsSettled(); }, Seconds(10));
}

void Machine::RunFor(uint64_t duration) {
  RunUntil([] { return false; }, duration);
}

// Without a program, only the timers run.
void Machine::RunUntil(const std::function<bool()>& condition, uint64_t limit) {
  if (IsRunning()) return session_->processor.RunUntil(condition, limit);
  if (ResetRequest()) return;
  for (const uint64_t deadline = Now() + limit; Now() < deadline && !condition();) {
    session_->processor.Stall(dxe::kTimerPeriod);
  }
}

bool Machine::Expect(std::string_view text, uint64_t limit) {
  const std::string& printed = Display().Transcript();
  size_t from = session_->expected_up_to;
  const auto appeared = [&] {
    if (printed.find(text, from) != std::string::npos) return true;
    from = std::max(from + text.size(), printed.size() + 1) - text.size();
    return false;
  };
  if (!appeared() && IsRunning()) RunUntil(appeared, limit);
  if (!appeared()) {
    std::cerr << "The machine never printed \"" << text << "\", but:\n"
              << printed.substr(session_->expected_up_to) << '\n';
    return false;
  }
  session_->expected_up_to = printed.find(text, from) + text.size();
  return true;
}

const Screen& Machine::Display() const { return session_->screen; }
FakeSerial& Machine::Serial() { return session_->serial; }
uint64_t Machine::Now() const { return session_->processor.Now(); }

size_t Machine::PoolInUse() const { return session_->allocations->buffers_in_use; }
size_t Machine::PagesInUse() const { return session_->allocations->pages_in_use; }

void Machine::FailAllocation(size_t nth) {
  session_->allocations->countdown_to_failure = nth;
  session_->allocations->has_failed = false;
}

bool Machine::AllocationFailed() const { return session_->allocations->has_failed; }

void Machine::FailEachAllocation(const std::function<void()>& work) {
  size_t nth = 0;
  do {
    FailAllocation(++nth);
    work();
  } while (AllocationFailed());
  FailAllocation(0);
}

}  // namespace lumvo::tests
