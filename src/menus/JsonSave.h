#pragma once

#include <string>

#include "menus/SaveData.h"
#include "platform/DebugLog.h"

namespace ttt {

// Turns the two saved records into their files in the persistent data folder and back.
class JsonSave {
 public:
  // `dataFolder` has no trailing separator; `log` must outlive this object.
  JsonSave(std::string dataFolder, DebugLog& log) : dataFolder_(std::move(dataFolder)), log_(&log) {}

  // The full path of file 0 (the new-game record) or 1 (the profile); any other index gives the profile.
  std::string GetSaveFile(int index) const;

  // Writes the whole record, replacing the file only once the new text is safely on disk. Saving the profile
  // logs "Settings json = " and its text. Throws std::runtime_error when the file cannot be written, or when the
  // file in its place is one that could not be read (no right to read it, not a regular file); the old file then
  // stays as it was.
  void Save(const SettingsData& data) const;
  void Save(const NewGameData& data) const;

  // The stored record, or the defaults when there is no file. A file that cannot be read as the record (also one
  // longer than any the game writes) gives the defaults and is kept as "<name>.bad", or "<name>.bad2" and so on
  // beside earlier copies; a file this process may not read, or that is not a regular file, gives the defaults and
  // is left alone; a value out of its range takes the field's default. Each logs an error.
  SettingsData LoadSettingsData() const;
  NewGameData LoadNewGameData() const;

 private:
  template <class Record, class Parse>
  Record Load(int index, Parse parse) const;

  std::string _NewGame = "NewGameData1.sav";
  std::string _Settings = "SettingsData1.sav";
  std::string dataFolder_;
  DebugLog* log_;
};

}  // namespace ttt
