// The built-in parts that touch no hardware, in the order in which they start.
#include "firmware_core/parts/portable_parts.h"

#include "firmware_core/browser/install.h"
#include "firmware_core/devices/collation/collation.h"
#include "firmware_core/devices/console/console.h"
#include "firmware_core/devices/decompress/decompress.h"
#include "firmware_core/devices/disk/drivers.h"
#include "firmware_core/devices/fat/driver.h"
#include "firmware_core/devices/path_services/path_services.h"
#include "firmware_core/devices/random/random.h"
#include "firmware_core/devices/terminal/terminal.h"
#include "firmware_core/dxe/core.h"
#include "firmware_core/hii/install.h"
#include "firmware_core/network/arp/arp.h"
#include "firmware_core/network/deferred_calls/deferred_calls.h"
#include "firmware_core/network/dhcp4/dhcp4.h"
#include "firmware_core/network/dhcp6/dhcp6.h"
#include "firmware_core/network/dns4/dns4.h"
#include "firmware_core/network/dns6/dns6.h"
#include "firmware_core/network/managed_network/managed_network.h"
#include "firmware_core/network/tcp/tcp4.h"
#include "firmware_core/network/tcp/tcp6.h"
#include "firmware_core/network/udp4/udp4.h"
#include "firmware_core/network/udp6/udp6.h"
#include "firmware_core/scsi/drivers.h"

namespace lumvo::firmware_core::parts {
namespace {

// Drivers may use them from their entry points on.
constexpr dxe::Part kFirstParts[] = {
    {u"DeferredCalls", network::deferred_calls::Install},
};

// The random numbers come after the clock, which the generator's seed takes in without RDRAND.
constexpr dxe::Part kPortableParts[] = {
    {u"Random", devices::random::Install},
    {u"DevicePaths", devices::path_services::Install},
    {u"Collation", devices::collation::Install},
    {u"Decompress", devices::decompress::Install},
    {u"Console", devices::console::Install},
    {u"Terminal", devices::terminal::Install},
    {u"Hii", hii::Install},
    {u"FormBrowser", browser::Install},
    {u"ManagedNetwork", network::managed_network::Install},
    {u"Arp", network::arp::Install},
    {u"Udp4", network::udp4::Install},
    {u"Dhcp4", network::dhcp4::Install},
    {u"Dns4", network::dns4::Install},
    {u"Udp6", network::udp6::Install},
    {u"Dhcp6", network::dhcp6::Install},
    {u"Dns6", network::dns6::Install},
    {u"ScsiBus", scsi::InstallScsiBusDriver},
    {u"ScsiDisk", scsi::InstallScsiDiskDriver},
    {u"Tcp4", network::tcp::InstallTcp4},
    {u"Tcp6", network::tcp::InstallTcp6},
    {u"DiskIo", devices::disk::InstallDiskIoDriver},
    {u"Partitions", devices::disk::InstallPartitionDriver},
    {u"Fat", devices::fat::InstallFatDriver},
};

}  // namespace

// The table is separate from the portable one because of when it is installed: an entry moved to
// kPortableParts would start only after the a priori drivers, and one of those that used deferred
// calls from its entry point would run too early. A part belongs here only if it can itself start
// before any driver has been dispatched.
void InstallFirstParts() { dxe::InstallParts(kFirstParts); }

// The position in the table is the start order, so a new part goes after those it builds on. The
// present rows keep lower layers ahead of upper ones: Udp4 stands before Dhcp4 and Dns4, Udp6
// before Dhcp6 and Dns6, ScsiBus before ScsiDisk, and DiskIo before Partitions, which stands
// before Fat. Nothing is returned, so the caller cannot learn here that a part failed to start.
void InstallPortableParts() { dxe::InstallParts(kPortableParts); }

}  // namespace lumvo::firmware_core::parts
