#pragma once

#include <atomic>
#include <cstdint>

/** Results of the graphics-device calls: negative values are failures. */
using D3DResult = int32_t;
inline constexpr D3DResult d3dOk = 0;
inline constexpr D3DResult d3dErrorUnsupported = -1;
inline constexpr D3DResult d3dErrorInvalidArgument = -2;

enum D3DDriverType : int32_t
{
    D3DDriverTypeUnknown = 0,
    D3DDriverTypeHardware = 1,
    D3DDriverTypeReference = 2,
    D3DDriverTypeSoftware = 3,
};

enum D3DFeatureLevel : uint32_t
{
    D3DFeatureLevel10_0 = 0xa000,
    D3DFeatureLevel11_0 = 0xb000,
    D3DFeatureLevel11_1 = 0xb100,
};

/** Device creation flag: the device must be able to share BGRA surfaces with other APIs. */
inline constexpr uint32_t d3d11CreateDeviceBgraSupport = 0x20;
/** The interface version callers are built against; creation fails for any other. */
inline constexpr uint32_t d3d11SdkVersion = 7;

struct D3D11Adapter;
struct D3D11DeviceContext;

/** A graphics device of the Direct3D 11 kind, reference counted like the platform's COM objects: it is
    destroyed when Release drops the last reference.

    Linux has no such device, so this layer stands in for it: a device is a counted token that the
    engine's graphics context holds on to, and creation can be made to fail for tests
    (TouchEngineHooks::deviceResult). */
class D3D11Device final
{
public:
    uint32_t AddRef();
    uint32_t Release();

    D3DFeatureLevel getFeatureLevel() const { return featureLevel; }

    /** Devices alive in the process (for tests: every device made must be released). */
    static int getLiveCount() { return liveCount.load(); }

private:
    friend D3DResult D3D11CreateDevice (D3D11Adapter*, D3DDriverType, void*, uint32_t, const D3DFeatureLevel*, uint32_t,
                                        uint32_t, D3D11Device**, D3DFeatureLevel*, D3D11DeviceContext**);

    explicit D3D11Device (D3DFeatureLevel level);
    ~D3D11Device();

    std::atomic<uint32_t> references { 1 };
    const D3DFeatureLevel featureLevel;
    static inline std::atomic<int> liveCount { 0 };
};

/** Creates a device on the adapter (null: the default one) with the driver type (hardware only here), no
    software rasteriser module, the creation flags, the first supported of the feature levels (null: the
    default list), for the given interface version. Any of the three outputs may be null; this layer
    gives no immediate context, so immediateContext is always set to null. */
D3DResult D3D11CreateDevice (D3D11Adapter* adapter, D3DDriverType driverType, void* softwareModule, uint32_t flags,
                             const D3DFeatureLevel* featureLevels, uint32_t featureLevelCount, uint32_t sdkVersion,
                             D3D11Device** device, D3DFeatureLevel* obtainedLevel,
                             D3D11DeviceContext** immediateContext);
