#include "menus/JsonSave.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "menus/ReadSaveFile.h"
#include "menus/ReplaceFile.h"
#include "menus/SaveFormat.h"

namespace ttt {

std::string JsonSave::GetSaveFile(int index) const { return dataFolder_ + "/" + (index == 0 ? _NewGame : _Settings); }

namespace {

// The files the game writes stay far below this; anything longer was not written by it.
constexpr std::size_t kMaxFileBytes = 4096;

void Replace(const std::string& path, const std::string& name, const std::string& json) {
  if (const std::string why = WhyNotToReplace(path); !why.empty()) {
    throw std::runtime_error(name + " is left as it is (" + why + ")");
  }
  ReplaceFile(path, json);
}

// The first free name among "<path>.bad", "<path>.bad2", ... so that an earlier copy is never overwritten; empty
// when all are taken.
std::string FreeBadName(const std::string& path) {
  constexpr int kMostCopies = 99;
  for (int n = 1; n <= kMostCopies; ++n) {
    std::string candidate = path + ".bad" + (n == 1 ? std::string() : std::to_string(n));
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
  }
  return {};
}

}  // namespace

void JsonSave::Save(const SettingsData& data) const {
  const std::string json = ToJson(data);
  log_->Info("Settings json = " + json);
  Replace(GetSaveFile(1), _Settings, json);
}

void JsonSave::Save(const NewGameData& data) const { Replace(GetSaveFile(0), _NewGame, ToJson(data)); }

SettingsData JsonSave::LoadSettingsData() const { return Load<SettingsData>(1, SettingsFromJson); }

NewGameData JsonSave::LoadNewGameData() const { return Load<NewGameData>(0, NewGameFromJson); }

template <class Record, class Parse>
Record JsonSave::Load(int index, Parse parse) const {
  namespace fs = std::filesystem;
  const std::string path = GetSaveFile(index);
  const std::string name = index == 0 ? _NewGame : _Settings;
  SaveFileText file = ReadSaveFile(path, kMaxFileBytes);
  switch (file.kind) {
    case SaveFileText::Kind::Missing:
      return Record{};
    case SaveFileText::Kind::Unreadable:
      log_->Error(name + " cannot be read (" + file.reason + "); using the defaults and leaving it as it is");
      return Record{};
    case SaveFileText::Kind::TooLarge:
    case SaveFileText::Kind::Text:
      break;
  }

  try {
    if (file.kind == SaveFileText::Kind::TooLarge) {
      throw BrokenRecord("it is longer than " + std::to_string(kMaxFileBytes) + " bytes");
    }
    std::vector<std::string> problems;
    Record record = parse(file.text, problems);
    for (const std::string& line : problems) log_->Error(name + ": " + line);
    return record;
  } catch (const BrokenRecord& broken) {
    // Kept aside rather than overwritten, so the player's data can still be recovered by hand.
    const std::string kept = FreeBadName(path);
    std::error_code error = std::make_error_code(std::errc::file_exists);
    if (!kept.empty()) fs::rename(path, kept, error);
    log_->Error(
        name + " is unusable (" + broken.what() + "); using the defaults" +
        (error ? std::string(" and leaving it in place") : "; it is kept as " + fs::path(kept).filename().string()));
    return Record{};
  }
}

}  // namespace ttt
