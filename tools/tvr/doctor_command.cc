/*
 * Checks a game install the way the recorder would see it and prints one line per finding.
 * RunDoctor reads at most one game folder and an optional --save-dir, turns both into full paths
 * of existing folders, and hands them to Doctor, whose Run calls the checks in a fixed order:
 * location, recorder files and their components, replay key, save folder, journal folders. Every
 * check reports through Ok, Warning or Problem; only Problem sets failed_, which decides the exit
 * status after all checks have run. The round trip runs only when both component checks returned a
 * loaded object.
 */
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "binary_arch.h"
#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "codec/sealing.h"
#include "commands.h"
#include "journal/journal_format.h"
#include "journal/journal_recovery.h"
#include "journal/journal_writer.h"
#include "journal_folders.h"
#include "platform/env.h"
#include "utf8_path.h"

namespace tavlin {
namespace tvr {

namespace {

// The native separator, used to build every path the checks name.
const char kSep = platform::kPathSeparator;

// One install flavour: the recorder file a game loads and the components
// it binds, as the library composes their paths.
struct Flavour {
  const char* recorder;
  const char* cipher;
  const char* compressor;
};

// The PE names come first and the ELF names second; OwnFlavour picks by that position.
const Flavour kFlavours[] = {
    {"TavlinRecorder.dll", "Ciphra.dll", "Vedrin.dll"},
    {"libTavlinRecorder.so", "Ciphra.so", "Vedrin.so"},
};

// What to check: the game's folder (where its executable is) and the folder
// its replays are saved to; each says whether it was given or is the
// current folder.
struct DoctorOptions {
  std::string folder;
  bool folder_given = false;
  std::string save_dir;
  bool save_dir_given = false;
};

class Doctor {
 public:
  // folder_ is copied from options_ after the move into it, which works because options_ is
  // declared before folder_ and so is initialized first.
  explicit Doctor(DoctorOptions options) : options_(std::move(options)), folder_(options_.folder) {}

  // Each check prints its own lines; a new check is one more call here.
  int Run() {
    SayWhere();
    CheckRecorders();
    CheckKey();
    CheckWritable();
    CheckJournalFolder();
    // Warnings never change the status; a single Problem anywhere makes it kExitFailed.
    return failed_ ? kExitFailed : kExitOk;
  }

 private:
  void SayWhere() {
    if (options_.folder_given) {
      std::printf("checking the install in %s\n", folder_.c_str());
    } else {
      std::printf("checking the install in %s (the current folder; give a game's bin folder as tvr doctor FOLDER)\n",
                  folder_.c_str());
    }
  }

  void CheckRecorders() {
    bool any = false;
    for (const Flavour& flavour : kFlavours) {
      // A flavour is checked only if its recorder file is present; both are checked when both are.
      if (!Exists(In(flavour.recorder))) continue;
      any = true;
      CheckFlavour(flavour);
    }
    if (!any) {
      Problem("recorder", "no TavlinRecorder.dll or libTavlinRecorder.so in " + folder_,
              "put the recorder library beside the game executable");
      // With no recorder at all, the components are still checked under this tvr's own platform
      // names so their problems show too; the recorder's format is then kUnreadable and is not
      // compared.
      CheckFlavour(OwnFlavour());
    }
  }

  std::string In(const char* name) const { return folder_ + kSep + name; }
  // Built with ".." rather than the parent path, so "/g/bin" and "x.so" give "/g/bin/../x.so".
  std::string Above(const char* name) const { return folder_ + kSep + ".." + kSep + name; }
  static bool Exists(const std::string& path) {
    std::error_code ignored;
    // The error_code form does not throw; a path that cannot be examined counts as absent, and so
    // does a folder of that name.
    return std::filesystem::is_regular_file(PathFromUtf8(path), ignored);
  }

  static const Flavour& OwnFlavour() { return OwnArch().format == BinaryArch::Format::kPe ? kFlavours[0] : kFlavours[1]; }

  void Ok(const std::string& check, const std::string& detail) { std::printf("%s: ok (%s)\n", check.c_str(), detail.c_str()); }
  // Works, but not as a shipped game should; does not fail the run.
  void Warning(const std::string& check, const std::string& what, const std::string& fix) {
    std::printf("%s: warning: %s. Fix: %s.\n", check.c_str(), what.c_str(), fix.c_str());
  }
  static std::string VersionOf(const std::string& path) {
    std::string version = ReadBinaryVersion(path);
    return version.empty() ? "version unknown" : "version " + version;
  }
  void Problem(const std::string& check, const std::string& what, const std::string& fix) {
    std::printf("%s: %s. Fix: %s.\n", check.c_str(), what.c_str(), fix.c_str());
    failed_ = true;
  }

  void CheckFlavour(const Flavour& flavour) {
    BinaryArch recorder = ReadBinaryArch(In(flavour.recorder));
    if (recorder.format != BinaryArch::Format::kUnreadable) {
      // Printed only when the header could be read; a missing recorder reaches here only through
      // OwnFlavour.
      Ok(std::string("recorder ") + In(flavour.recorder), recorder.name + ", " + VersionOf(In(flavour.recorder)));
    }
    // The cipher belongs beside the executable and the compressor one folder above; each is also
    // looked for in the other place so a misplaced file can be named.
    ICipher* cipher = CheckComponent("cipher", In(flavour.cipher), Above(flavour.cipher), "beside the game executable",
                                     flavour, recorder, "CreateObject");
    ICompressor* compressor =
        CheckComponentCompressor(Above(flavour.compressor), In(flavour.compressor), flavour, recorder);
    if (cipher != nullptr && compressor != nullptr) RoundTrip(cipher, compressor);
  }

  // Where the file is, whether it is where the library looks, of the
  // recorder's architecture, and loads; returns the loaded library.
  void* LoadComponent(const std::string& check, const std::string& path, const std::string& misplaced,
                      const char* where, const Flavour& flavour, const BinaryArch& recorder) {
    std::string name = platform::FileNameOf(path);
    if (!Exists(path)) {
      if (Exists(misplaced)) {
        Problem(check, name + " is at " + misplaced + ", where the recorder does not look for it",
                "move it to " + path + " (" + where + ")");
      } else {
        Problem(check, "no " + name + " at " + path, std::string("put the ") + name + " of the same build " + where);
      }
      return nullptr;
    }
    BinaryArch arch = ReadBinaryArch(path);
    // Compared only when the recorder's header was read; equality uses format and bits only, so
    // two files of the same format for other processors, both with bits 0, pass.
    if (recorder.format != BinaryArch::Format::kUnreadable && arch != recorder) {
      Problem(check, path + " is " + arch.name + " but " + flavour.recorder + " is " + recorder.name,
              std::string("use the ") + name + " of the same build as " + flavour.recorder);
      return nullptr;
    }
    // A component built for another architecture than this tvr is reported as ok but not loaded,
    // which also skips the round trip.
    if (arch != OwnArch()) {
      Ok(check + " " + path,
         arch.name + ", " + VersionOf(path) + "; this tvr is " + OwnArch().name + " and cannot load it to try it");
      return nullptr;
    }
    std::string error;
    void* library = platform::LoadDynamicLibrary(path, &error);
    // On failure the Problem is printed and the null result is returned, so the caller stops
    // without a second message.
    if (library == nullptr) Problem(check, path + " does not load: " + error, "reinstall it from the same build");
    return library;
  }

  ICipher* CheckComponent(const std::string& check, const std::string& path, const std::string& misplaced,
                          const char* where, const Flavour& flavour, const BinaryArch& recorder, const char* entry) {
    void* library = LoadComponent(check, path, misplaced, where, flavour, recorder);
    if (library == nullptr) return nullptr;
    // The symbol is looked up by the entry argument; a missing symbol and a null object get
    // different messages.
    auto create = reinterpret_cast<CreateObjectFn>(platform::FindSymbol(library, entry));
    ICipher* cipher = create == nullptr ? nullptr : create(kCipherObjectId);
    // An output length of 0 for kMaxPayloadForCheck bytes counts as a cipher that does not work.
    if (cipher == nullptr || cipher->GetOutputLength(kMaxPayloadForCheck) == 0) {
      Problem(check, path + (create == nullptr ? " has no entry point CreateObject" : " gives no working cipher"),
              "reinstall Ciphra from the same build");
      return nullptr;
    }
    Ok(check + " " + path, std::string("loads, CreateObject gives ") + cipher->Name() + ", " + VersionOf(path));
    return cipher;
  }

  ICompressor* CheckComponentCompressor(const std::string& path, const std::string& misplaced, const Flavour& flavour,
                                        const BinaryArch& recorder) {
    void* library =
        LoadComponent("compressor", path, misplaced, "one folder above the game executable", flavour, recorder);
    if (library == nullptr) return nullptr;
    auto entry = reinterpret_cast<GetGameZipPtrFn>(platform::FindSymbol(library, "GetGameZipPtr"));
    ICompressor* compressor = entry == nullptr ? nullptr : entry();
    if (compressor == nullptr) {
      Problem("compressor", path + (entry == nullptr ? " has no entry point GetGameZipPtr" : " gives no compressor"),
              "reinstall Vedrin from the same build");
      return nullptr;
    }
    Ok("compressor " + path, std::string("loads, GetGameZipPtr gives ") + compressor->Name() + ", " + VersionOf(path));
    return compressor;
  }

  // Seals a small section and opens it again, as a save and an open do.
  void RoundTrip(ICipher* cipher, ICompressor* compressor) {
    BoundComponents components;
    components.cipher = cipher;
    components.compressor = compressor;
    components.key = "tvr doctor";
    std::vector<uint8_t> raw(2000), packed, sealed;
    // A repeating pattern that gives the compressor something to shrink: byte 205 is 205 % 7 + 205
    // / 100 = 2 + 2 = 4.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i % 7 + (i / 100));
    uint32_t packed_size = 0;
    std::vector<uint8_t> back;
    // Short-circuit order: Unseal runs only after Seal succeeded, and the comparison only after
    // Unseal gave kOpened; any step failing gives the same Problem.
    if (!Seal(components, raw.data(), raw.size(), &packed, &sealed, 0, &packed_size).ok() ||
        Unseal(components, sealed.data(), static_cast<uint32_t>(sealed.size()), packed_size,
               static_cast<uint32_t>(raw.size()), &back) != UnsealResult::kOpened ||
        back != raw) {
      Problem("round trip", "sealing and opening a small section did not give it back",
              "reinstall Ciphra and Vedrin from the same build");
      return;
    }
    Ok("round trip", "a section sealed and opened again is unchanged");
  }

  void CheckKey() {
    std::string key;
    // An empty value counts as unset; the key text itself never reaches the output.
    if (platform::ReadSetting("TAVLIN_REPLAY_KEY", &key) && !key.empty()) {
      Ok("key", "TAVLIN_REPLAY_KEY is set; its text is not shown");
    } else {
      Warning("key",
              "TAVLIN_REPLAY_KEY is not set, so the built-in key text seals the replays; it protects nothing: "
              "anyone with the library can read them",
              "set TAVLIN_REPLAY_KEY to a text of your own in the environment the game starts with (a game "
              "that sets it itself must load the recorder by path afterwards, or with MSVC link it with "
              "/DELAYLOAD:TavlinRecorder.dll: a linked recorder reads it before main)");
    }
  }

  // Where SaveReplay("name") writes: the game's working folder, named as
  // the game names it (a bare name there, a path in the host's code page).
  void CheckWritable() {
    const std::string& dir = options_.save_dir;
    std::string which = options_.save_dir_given
                            ? dir
                            : dir + " (the current folder; replays go to the game's working folder: "
                                    "give that with --save-dir DIR)";
    const std::string probe_name = "tvr-doctor-probe.tvr";
    std::unique_ptr<platform::ReplacementFile> probe = platform::CreateReplacement(
        options_.save_dir_given ? dir + kSep + probe_name : probe_name);
    // The probe must both be created and take five bytes; either failure reports the platform's
    // last error.
    if (!probe || !probe->Append("probe", 5)) {
      Problem("replay files", "cannot write in " + which + ": " + platform::LastErrorText(),
              "give the game write access there, or save replays to another folder");
      return;
    }
    Ok("replay files", "a replay can be written in " + which);
  }

  // The journal folders: whether the journal can write there, and what the
  // journals waiting there would give, read without changing anything.
  void CheckJournalFolder() {
    // Whether journaling is on only changes the wording; the folders are checked either way.
    const char* state = ReadJournalSettings().enabled ? "on" : "off (set TAVLIN_JOURNAL=on for crash safety)";
    std::vector<std::string> folders = KnownJournalFolders();
    if (folders.empty()) {
      Problem("journal", "no journal folder: TAVLIN_JOURNAL_DIR is unset and no per-user folder is known",
              "set TAVLIN_JOURNAL_DIR to a folder the game can write");
      return;
    }
    const std::string& first = folders.front();
    // Only the first known folder is probed for writing; one that does not exist yet is reported
    // as fine, and no journal scan follows.
    if (!platform::PathExists(first)) {
      Ok("journal folder", first + " is made at the first journal; journal " + state);
      return;
    }
    std::unique_ptr<platform::ReplacementFile> probe =
        platform::CreateReplacement(first + kSep + "tvr-doctor-probe" + kJournalSuffix);
    if (!probe || !probe->Append("probe", 5)) {
      Problem("journal folder", "cannot write in " + first + ": " + platform::LastErrorText(),
              "give the game write access there, or set TAVLIN_JOURNAL_DIR to a folder it can write");
      return;
    }
    // The probe is released before the journals there are read.
    probe.reset();
    BoundComponents components = BindComponents(GetAppDirectory(), ReplayKeyText());
    // Reading journals needs both components beside tvr; without them only the write check is
    // reported.
    if (components.cipher == nullptr || components.compressor == nullptr) {
      Ok("journal folder", first + " can be written; journal " + state +
                               "; no components beside tvr to read the journals there");
      return;
    }
    RecoveryOptions options;
    // A dry run: journals are examined, and none is written or removed.
    options.dry_run = true;
    int waiting = 0;
    for (const std::string& folder : folders) {
      for (const RecoveredJournal& journal : RecoverJournals(folder, components, options)) {
        // Only kWouldRecover counts as waiting; sealed-elsewhere and failed journals each add a
        // Problem, other outcomes add nothing.
        if (journal.outcome == RecoveredJournal::Outcome::kWouldRecover) ++waiting;
        const std::string in = " (in " + folder + ")";
        if (journal.outcome == RecoveredJournal::Outcome::kSealedElsewhere) {
          Problem("journal " + journal.journal,
                  "no block opens with this key; it may be sealed under another game's key" + in,
                  "run tvr recover with TAVLIN_REPLAY_KEY set to the key of the game that wrote it");
        } else if (journal.outcome == RecoveredJournal::Outcome::kFailed) {
          Problem("journal " + journal.journal, "cannot be read: " + journal.why + in, "run tvr recover to see why");
        }
      }
    }
    Ok("journal folder", first + " can be written; journal " + state + "; " + std::to_string(waiting) +
                             " orphaned journal(s) waiting (their game's next start, or tvr recover, recovers them)");
  }

  // The input length handed to GetOutputLength in the cipher check.
  static constexpr uint32_t kMaxPayloadForCheck = 1280;

  DoctorOptions options_;
  std::string folder_;
  // Set only by Problem.
  bool failed_ = false;
};

// The full, normal form of an existing folder; false when it is not one.
bool FullFolder(const std::string& given, std::string* full) {
  // absolute() does not need the folder to exist, so that is tested separately; the "." default
  // becomes the current folder's full path.
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(PathFromUtf8(given), error);
  // After lexically_normal, "/g/bin/." becomes "/g/bin/", and trailing separators are then
  // stripped to "/g/bin"; the size > 1 test keeps a lone "/".
  if (error || !std::filesystem::is_directory(folder, error)) return false;
  *full = Utf8FromPath(folder.lexically_normal());
  while (full->size() > 1 && (full->back() == '/' || full->back() == '\\')) full->pop_back();
  return true;
}

}  // namespace

int RunDoctor(const Args& args) {
  DoctorOptions options;
  // Both default to "." and are made absolute below; the given flags change only the wording of
  // messages and, for --save-dir, how the probe is named.
  std::string folder = ".", save_dir = ".";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--save-dir") {
      if (i + 1 == args.size()) return Fail("doctor: --save-dir needs a folder (see tvr doctor --help)");
      save_dir = args[++i];
      options.save_dir_given = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Fail("doctor: unknown option " + args[i] + " (see tvr doctor --help)");
    } else if (options.folder_given) {
      return Fail("doctor: one folder at most (see tvr doctor --help)");
    } else {
      folder = args[i];
      options.folder_given = true;
    }
  }
  // Each folder must exist now; Doctor then works only with the full paths.
  if (!FullFolder(folder, &options.folder)) return Fail("doctor: " + folder + " is not a folder");
  if (!FullFolder(save_dir, &options.save_dir)) return Fail("doctor: --save-dir " + save_dir + " is not a folder");
  return Doctor(std::move(options)).Run();
}

}  // namespace tvr
}  // namespace tavlin
