#pragma once
// The readers of the offline data files, as the data manager's check of a
// downloaded file before it is put in place: each file is opened by the
// reader that will use it. The data manager sits below the readers (the
// map packages' reader is the map framework's), so the check is installed
// from here, where they all are.
#include "vi/vos/vbase/VString.h"

namespace navi {

// A downloaded file of type `type` ("t") named fileName ("fn"), lying at
// path: 1 when its reader takes it or no reader here knows its type; 0
// refused, the thread's last failure saying why.
//   0                     route data (".rp"): read whole as the mesh
//                         index or a district route file; other names
//                         (the segmenter's models) are taken as they are
//   1, 2, 5, 6, 11, 12    search files: the search data header of format
//                         "2.1.0"
//   4, 8                  map packages: header and check text
int NL_CheckDownloadedDataFile(int type, const char* fileName, const _tamor_vi::CVString& path);

// The same, as cheap as opening the file for use: a route file's header
// block (the mesh index whole), a search file's header, a map package's
// header. The data manager's check of the files it finds in place.
int NL_CheckDataFileHeader(int type, const char* fileName, const _tamor_vi::CVString& path);

// Installs both checks for every data manager of the process.
void NL_InstallDataFileReaders();

}  // namespace navi
