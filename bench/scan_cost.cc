// What `tvr scan` costs on an archive of many small replays, against the
// least any scan must do: a loop that opens each file and reads its first
// 64 bytes. And what a second job gains when every file is read whole.
//
// usage: scan_cost TVR REPLAY [FILES]
// Copies REPLAY into FILES files (10,000 by default) under a temporary
// folder, 100 to a sub-folder, then prints Markdown table rows: the fastest
// of five rounds of each, and the ratios. Page-cached files: this is the
// CPU and system-call cost, not the disk's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

double FastestSeconds(const std::function<void()>& body) {
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    Clock::time_point start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::vector<std::string> MakeArchive(const fs::path& root, const fs::path& replay, int files) {
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    fs::path folder = root / std::to_string(i / 100);
    fs::create_directories(folder);
    fs::path path = folder / (std::to_string(i) + ".tvr");
    fs::copy_file(replay, path, fs::copy_options::overwrite_existing);
    paths.push_back(path.string());
  }
  return paths;
}

// The plain loop: open, read 64 bytes, close; the bytes are summed so
// that the reads cannot be left out.
unsigned ReadFirstBytes(const std::vector<std::string>& paths) {
  unsigned sum = 0;
  for (const std::string& path : paths) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) std::abort();
    unsigned char head[64];
    size_t got = std::fread(head, 1, sizeof(head), file);
    for (size_t i = 0; i < got; ++i) sum += head[i];
    std::fclose(file);
  }
  return sum;
}

void RunTool(const std::string& tvr, const std::string& args) {
  std::string command = "'" + tvr + "' " + args + " > /dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "scan_cost: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void Row(const char* what, double seconds, int files, const std::string& ratio) {
  std::printf("| %s | %.1f ms | %.2f us | %s |\n", what, seconds * 1e3, seconds * 1e6 / files, ratio.c_str());
}

std::string Ratio(double value, const char* against) {
  char text[96];
  std::snprintf(text, sizeof(text), "%.2fx %s", value, against);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scan_cost TVR REPLAY [FILES]\n");
    return 2;
  }
  std::string tvr = fs::absolute(argv[1]).string();
  int files = argc > 3 ? std::atoi(argv[3]) : 10000;
  fs::path root = fs::temp_directory_path() / ("tavlin-scan-cost-" + std::to_string(Clock::now().time_since_epoch().count()));
  std::vector<std::string> paths = MakeArchive(root, argv[2], files);
  std::string folder = "'" + root.string() + "'";

  volatile unsigned sink = 0;
  double plain = FastestSeconds([&] { sink = sink + ReadFirstBytes(paths); });
  double scan = FastestSeconds([&] { RunTool(tvr, "scan " + folder); });
  double scan_one = FastestSeconds([&] { RunTool(tvr, "scan --jobs 1 " + folder); });
  double verify_one = FastestSeconds([&] { RunTool(tvr, "scan --verify --jobs 1 " + folder); });
  double verify_two = FastestSeconds([&] { RunTool(tvr, "scan --verify --jobs 2 " + folder); });
  fs::remove_all(root);

  Row("open + read 64 bytes, a plain loop", plain, files, "1.00x");
  Row("`tvr scan` (headers, all cores)", scan, files, Ratio(scan / plain, "the plain loop (target <= 2x)"));
  Row("`tvr scan --jobs 1` (headers)", scan_one, files, Ratio(scan_one / plain, "the plain loop"));
  Row("`tvr scan --verify --jobs 1` (whole files)", verify_one, files, "1.00x");
  Row("`tvr scan --verify --jobs 2`", verify_two, files, Ratio(verify_two / verify_one, "--jobs 1 (target <= 0.6x)"));
  return 0;
}
