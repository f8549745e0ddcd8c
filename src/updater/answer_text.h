// Texts the updater derives from the update server's answers: the display form of a JSON value
// ("map[has_update:false]") and the ordering of version texts. Stateless; thread-safe.
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

namespace talu::updater {

// Objects as "map[" key:value pairs in ascending key order "]", arrays as "[" elements "]",
// strings bare, null as "<nil>", numbers in the shortest form that reads back exactly, with an
// exponent from 1e6 up and below 1e-4.
std::string ValueText(const boost::json::value& v);

// Orders versions such as "0.1.0-alpha-75+20250426": the dotted core numerically, a release
// above any of its pre-releases, pre-release texts with runs of digits compared as numbers;
// build metadata after "+" is ignored. Negative when a < b.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace talu::updater
