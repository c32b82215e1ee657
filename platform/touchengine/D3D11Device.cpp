#include "platform/touchengine/D3D11Device.h"
#include "platform/touchengine/TouchEngineHooks.h"

D3D11Device::D3D11Device (D3DFeatureLevel level) : featureLevel (level)
{
    liveCount.fetch_add (1);
}

D3D11Device::~D3D11Device()
{
    liveCount.fetch_sub (1);
}

uint32_t D3D11Device::AddRef()
{
    return references.fetch_add (1) + 1;
}

uint32_t D3D11Device::Release()
{
    const auto remaining = references.fetch_sub (1) - 1;
    if (remaining == 0)
        delete this;
    return remaining;
}

D3DResult D3D11CreateDevice (D3D11Adapter* adapter, D3DDriverType driverType, void* softwareModule, uint32_t,
                             const D3DFeatureLevel* featureLevels, uint32_t featureLevelCount, uint32_t sdkVersion,
                             D3D11Device** device, D3DFeatureLevel* obtainedLevel,
                             D3D11DeviceContext** immediateContext)
{
    if (immediateContext != nullptr)
        *immediateContext = nullptr;
    if (device != nullptr)
        *device = nullptr;

    // There is only the default adapter here, and no software rasteriser.
    if (adapter != nullptr || driverType != D3DDriverTypeHardware || softwareModule != nullptr ||
        sdkVersion != d3d11SdkVersion || (featureLevels == nullptr && featureLevelCount != 0))
        return d3dErrorInvalidArgument;

    if (auto* hooks = TouchEngineHooks::get())
        if (const auto scripted = hooks->deviceResult(); scripted < 0)
            return scripted;

    // The device supports every level up to 11.1: the first one asked for is the one obtained.
    const auto level = featureLevels != nullptr && featureLevelCount > 0 ? featureLevels[0] : D3DFeatureLevel11_1;
    if (obtainedLevel != nullptr)
        *obtainedLevel = level;
    if (device != nullptr)
        *device = new D3D11Device (level);
    return d3dOk;
}
