#pragma once
// The device rows the transfer tests read: a terminal on 127.0.0.1:4370 (or
// COM1 at 115200 baud, by the connection type).
#include <string>

#include "core/DeviceConfig.h"

namespace aktarim::test {

inline DeviceRecord& AddTestDevice(DeviceTable& devices, const std::string& name = "A",
                                   const std::string& type = "Ethernet",
                                   const std::string& machine = "1",
                                   const std::string& mode = "Standart") {
    DeviceRecord& d = devices.Append();
    d.Set(kFieldName, name);
    d.Set(kFieldConnectionType, type);
    d.Set(kFieldMachineNumber, machine);
    d.Set(kFieldPort, "Com1");
    d.Set(kFieldBaudRate, "115200");
    d.Set(kFieldIpAddress, "127.0.0.1");
    d.Set(kFieldIpPort, "4370");
    d.Set(kFieldInOutMode, mode);
    return d;
}

}  // namespace aktarim::test
