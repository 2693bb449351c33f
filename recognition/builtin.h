// The built-in drivers and the fixed order in which the program registers them (text formats
// last). The main window calls RegisterBuiltInDrivers once at start-up, registers the script
// driver behind them when a user script was loaded, then sorts the registry by priority.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class TFileDriver;
class TFileDrivers;

// One entry of the registration list: the driver class, its trial priority and a maker
// (null while the class is not part of this build).
struct TBuiltInDriver {
  const char* ClassName;
  int32_t Priority;
  std::unique_ptr<TFileDriver> (*Create)();
};

// Every built-in driver class in registration order.
std::span<const TBuiltInDriver> BuiltInDriverList();

// Creates one instance of every built-in driver that this build has and registers it in the
// fixed order. Does not sort: call TFileDrivers::SortByPriority after the last registration.
void RegisterBuiltInDrivers(TFileDrivers& Drivers);
