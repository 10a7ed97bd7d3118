#include "platform/processors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace quorvel {

namespace {

// A whole number written alone (surrounding white space and a line end allowed).
std::optional<int64_t> parse_number(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n");
  const auto last = text.find_last_not_of(" \t\n");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, last - first + 1);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ratio(std::optional<int64_t> quota, std::optional<int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<double> lower(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// One line of /proc/self/cgroup: "hierarchy:controllers:path".
struct GroupLine {
  std::string controllers;
  std::string path;
};

std::vector<GroupLine> group_lines(const std::string& text) {
  std::vector<GroupLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    lines.push_back({line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return lines;
}

bool has_cpu_controller(const std::string& controllers) {
  std::istringstream in(controllers);
  std::string name;
  while (std::getline(in, name, ',')) {
    if (name == "cpu") return true;
  }
  return false;
}

// The lowest quota `at(folder)` gives from `root`/`path` up to `root` itself.
template <class QuotaAt>
std::optional<double> lowest_along(const std::string& root, std::string path, QuotaAt at) {
  std::optional<double> lowest;
  while (true) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    lowest = lower(lowest, at(root + path));
    if (path.empty()) return lowest;
    path.erase(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  }
}

}  // namespace

unsigned usable_processors(const ProcessorFacts& facts) {
  unsigned count = facts.online;
  if (facts.affinity > 0 && (count == 0 || facts.affinity < count)) count = facts.affinity;
  if (facts.quota && *facts.quota > 0) {
    const double limit = std::max(1.0, std::ceil(*facts.quota - 1e-9));
    if (count == 0 || limit < count) count = static_cast<unsigned>(limit);
  }
  return count;
}

std::optional<double> parse_cgroup2_cpu_max(std::string_view text) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return ratio(parse_number(text.substr(0, space)), parse_number(text.substr(space + 1)));
}

std::optional<double> cgroup_cpu_quota(const SystemFileReader& read) {
  const auto self = read("/proc/self/cgroup");
  if (!self) return std::nullopt;
  std::optional<double> quota;
  for (const GroupLine& line : group_lines(*self)) {
    if (line.controllers.empty()) {
      quota = lower(quota, lowest_along("/sys/fs/cgroup", line.path, [&](const std::string& dir) {
                      auto text = read(dir + "/cpu.max");
                      return text ? parse_cgroup2_cpu_max(*text) : std::nullopt;
                    }));
    } else if (has_cpu_controller(line.controllers)) {
      quota =
          lower(quota, lowest_along("/sys/fs/cgroup/cpu", line.path, [&](const std::string& dir) {
                  auto given = read(dir + "/cpu.cfs_quota_us");
                  auto period = read(dir + "/cpu.cfs_period_us");
                  if (!given || !period) return std::optional<double>{};
                  return ratio(parse_number(*given), parse_number(*period));
                }));
    }
  }
  return quota;
}

std::optional<unsigned> parse_running_tasks(std::string_view loadavg) {
  std::istringstream in{std::string(loadavg)};
  std::string field;
  for (int i = 0; i < 4; ++i) {
    if (!(in >> field)) return std::nullopt;
  }
  const auto slash = field.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto running = parse_number(std::string_view(field).substr(0, slash));
  if (!running || *running < 0) return std::nullopt;
  return static_cast<unsigned>(*running);
}

std::optional<std::string> read_system_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned usable_processor_count() {
  return usable_processors(processor_facts());
}

}  // namespace quorvel
