#pragma once
// Message 65289 (event, value): the map-data events that the data kinds, the
// offline-data downloader, the style engine and the map control send each
// other on the message bus. One definition for all of them.
namespace _tamor_framework {

constexpr unsigned kMapDataMessage = 65289;

}  // namespace _tamor_framework
