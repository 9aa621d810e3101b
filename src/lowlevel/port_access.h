// What the serial-flash route reaches the machine through: port I/O and the device manager,
// with the port-level trace and where the route's notes for the user go. The Linux platform
// builds one over its backends, the bench over its IDE bus and device manager.
#pragma once

#include <string>

#include "lowlevel/device_manager.h"
#include "lowlevel/port_io.h"
#include "lowlevel/port_trace.h"

namespace tindle {

class PortAccess {
public:
    virtual ~PortAccess() = default;

    virtual PortIo& ports() = 0;
    virtual DeviceManager& devices() = 0;
    // The port-level trace; null: none.
    virtual PortTrace* trace() = 0;
    // One line for the user: a channel the scan left alone, a drive the system kept, port
    // access refused.
    virtual void note(const std::string& line) = 0;
};

}  // namespace tindle
