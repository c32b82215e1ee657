#include "outputs/D3D11Backend.h"

D3D11Backend::~D3D11Backend()
{
    TERelease_ (&context);
    if (device != nullptr)
        device->Release();
}

bool D3D11Backend::attach (TEInstance* instance)
{
    if (device == nullptr)
    {
        // Default adapter and feature levels; BGRA support lets the engine share its surfaces.
        const auto result = D3D11CreateDevice (nullptr, D3DDriverTypeHardware, nullptr, d3d11CreateDeviceBgraSupport,
                                               nullptr, 0, d3d11SdkVersion, &device, nullptr, nullptr);
        if (result < 0)
            return false;
    }

    if (context == nullptr && TED3D11ContextCreate (device, &context) != TEResultSuccess)
        return false;

    return TEInstanceAssociateGraphicsContext (instance, context) == TEResultSuccess;
}
