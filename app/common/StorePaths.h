#pragma once
// The files of the key-value stores: paths under the Library folder's
// "QNaviCaches", reading a store file into a dictionary and writing one.
#include <functional>
#include <string>

#include "app/common/QMutableDictionary.h"

// The toast of a change the disk did not keep (a full or read-only Library
// or Documents folder), also shown at the launch when the Library cannot be
// written.
extern const char* const kStoreNotKeptMessage;

namespace qnavi {

// library + "QNaviCaches/" + folder + "/" + file, making both folders; ""
// when either can't be made.
std::string StoreFilePath(const std::string& library, const std::string& folder, const std::string& file);
// Adds the entries of the property list at path when it reads as a
// dictionary; a missing, damaged or other file adds nothing.
void LoadStoreFile(const std::string& path, QMutableDictionary* into);
// Writes a copy of dict (opaque objects left out) to path, atomically.
bool WriteStoreFile(const std::string& path, const QMutableDictionary& dict);
// Saves dict as the store file StoreFilePath names, making its folders;
// false when they can't be made or the write fails (the old file stays).
// The outcome is remembered for StoresNotKept.
bool SaveStoreFile(const std::string& library, const std::string& folder, const std::string& file,
                   const QMutableDictionary& dict);
// The stores of this process whose last save failed, as "PATH: REASON"
// lines joined by "; " ("" when every store saved was kept): what a
// command says before it ends, since the user's settings are lost.
std::string StoresNotKept();
// Holds a folder of the user's stores (the Library, the Documents folder)
// for this process until it ends: the application holds both, and a
// command that changes what they keep holds the one it writes (the
// application reads its stores once and writes them whole, so a change
// made beside it would be written over). False with the reason when
// another process holds it; a folder that cannot be made or opened is not
// held and not refused (its stores then say they were not kept).
bool HoldStoreFolder(const std::string& folder, std::string* why);
// Called with "PATH: REASON" each time a store's save fails, on the thread
// that saved (the application tells the user); empty: nobody is told.
void SetStoreNotKeptListener(std::function<void(const std::string&)> listener);

// While one lives on a thread, a save that fails there is remembered (for
// StoresNotKept, and here) but not handed to the listener: the change it
// was part of is said by its caller, who knows what did happen (a
// province's files deleted, say, with only the list left unsaved).
class StoreNotKeptSaidHere {
public:
    StoreNotKeptSaidHere();
    ~StoreNotKeptSaidHere();
    StoreNotKeptSaidHere(const StoreNotKeptSaidHere&) = delete;
    StoreNotKeptSaidHere& operator=(const StoreNotKeptSaidHere&) = delete;
    // The first failed save of its time, "PATH: REASON"; "" when all were kept.
    const std::string& notKept() const { return notKept_; }
    void note(const std::string& why);

private:
    StoreNotKeptSaidHere* outer_;
    std::string notKept_;
};

}  // namespace qnavi
