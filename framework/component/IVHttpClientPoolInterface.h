#pragma once
// IVHttpClientPoolInterface: the HTTP client pool component (instance name
// "tamor_base_httpclientpool_0", class id "tamor_base_httpclientpool_control").
#include "framework/component/IVInterface.h"

namespace _tamor_vi {
class CVHttpClient;
}

namespace _tamor_framework {

class IVHttpClientPoolInterface : public IVInterface {
public:
    // A free client, now marked in use; null when all are lent out.
    virtual _tamor_vi::CVHttpClient* GetHttpClient() = 0;
    // 1 when client belongs to the pool (it is reset and marked free); 0 for
    // null or a client of another origin.
    virtual int ReleaseHttpClient(_tamor_vi::CVHttpClient* client) = 0;

protected:
    ~IVHttpClientPoolInterface() override {}
};

}  // namespace _tamor_framework
