#include "SessionAnnouncer.h"

#include <windows.h>
#include <windns.h>

#include <mutex>

namespace
{
constexpr DWORD requestPending = 9506;     // DNS_REQUEST_PENDING, which MinGW's headers lack
constexpr DWORD withdrawTimeoutMs = 2000;

using ConstructInstance = PDNS_SERVICE_INSTANCE (WINAPI*) (PCWSTR, PCWSTR, PIP4_ADDRESS, PIP6_ADDRESS, WORD, WORD, WORD, DWORD, PCWSTR*, PCWSTR*);
using Register = DWORD (WINAPI*) (PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);
using FreeInstance = VOID (WINAPI*) (PDNS_SERVICE_INSTANCE);

/** The announcement through Windows' own DNS-SD registration (Windows 10 and later). Its
    calls are looked up when the program runs, so that it still starts on an older
    Windows, which gets a line instead. Windows calls back on a thread of its own. */
class WindowsAnnouncer final : public SessionAnnouncer
{
public:
    WindowsAnnouncer (const juce::String& nameToAnnounce, int portToAnnounce, Callbacks callbacksToUse)
        : name (nameToAnnounce), port (portToAnnounce), callbacks (std::move (callbacksToUse))
    {
    }

    ~WindowsAnnouncer() override
    {
        if (registered)
        {
            // Withdrawn, and waited for, so that no completion comes after this is gone.
            request.pRegisterCompletionCallback = onWithdrawn;

            if (deregister (&request, nullptr) == requestPending)
                WaitForSingleObject (withdrawn, withdrawTimeoutMs);
        }

        {
            const std::lock_guard<std::mutex> guard (lock);
            closing = true;
        }

        if (instance != nullptr)
            freeInstance (instance);

        if (withdrawn != nullptr)
            CloseHandle (withdrawn);

        if (dnsapi != nullptr)
            FreeLibrary (dnsapi);
    }

    bool begin()
    {
        dnsapi = LoadLibraryW (L"dnsapi.dll");

        if (dnsapi != nullptr)
        {
            construct = reinterpret_cast<ConstructInstance> (reinterpret_cast<void*> (GetProcAddress (dnsapi, "DnsServiceConstructInstance")));
            doRegister = reinterpret_cast<Register> (reinterpret_cast<void*> (GetProcAddress (dnsapi, "DnsServiceRegister")));
            deregister = reinterpret_cast<Register> (reinterpret_cast<void*> (GetProcAddress (dnsapi, "DnsServiceDeRegister")));
            freeInstance = reinterpret_cast<FreeInstance> (reinterpret_cast<void*> (GetProcAddress (dnsapi, "DnsServiceFreeInstance")));
        }

        if (construct == nullptr || doRegister == nullptr || deregister == nullptr || freeInstance == nullptr)
        {
            say (describeNotAnnounced (name, "this Windows has no DNS-SD registration, which came with Windows 10"));
            return false;
        }

        withdrawn = CreateEventW (nullptr, TRUE, FALSE, nullptr);

        wchar_t computer[256] {};
        DWORD size = 256;
        GetComputerNameExW (ComputerNameDnsHostname, computer, &size);

        const auto instanceName = name + "." + serviceType + ".local";
        const auto hostName = juce::String (computer) + ".local";
        instance = construct (instanceName.toWideCharPointer(), hostName.toWideCharPointer(), nullptr, nullptr, (WORD) port, 0, 0, 0, nullptr, nullptr);

        if (instance == nullptr)
        {
            say (describeNotAnnounced (name, "DNS-SD registration: the service could not be described"));
            return false;
        }

        request.Version = DNS_QUERY_REQUEST_VERSION1;
        request.InterfaceIndex = 0;
        request.pServiceInstance = instance;
        request.pRegisterCompletionCallback = onRegistered;
        request.pQueryContext = this;

        const auto status = doRegister (&request, nullptr);

        if (status != requestPending)
        {
            say (describeNotAnnounced (name, "DNS-SD registration: error " + std::to_string (status)));
            return false;
        }

        registered = true;
        return true;
    }

private:
    static VOID WINAPI onRegistered (DWORD status, PVOID context, PDNS_SERVICE_INSTANCE result)
    {
        auto& announcer = *static_cast<WindowsAnnouncer*> (context);

        if (status != ERROR_SUCCESS)
            announcer.say (describeNotAnnounced (announcer.name, "DNS-SD registration: error " + std::to_string (status)));
        else
            announcer.tellAnnounced (result != nullptr && result->pszInstanceName != nullptr ? juce::String (result->pszInstanceName)
                                                                                            : juce::String());

        if (result != nullptr)
            announcer.freeInstance (result);
    }

    static VOID WINAPI onWithdrawn (DWORD, PVOID context, PDNS_SERVICE_INSTANCE result)
    {
        auto& announcer = *static_cast<WindowsAnnouncer*> (context);

        if (result != nullptr)
            announcer.freeInstance (result);

        SetEvent (announcer.withdrawn);
    }

    // Windows gives the full instance name back, which may differ from ours after a collision.
    void tellAnnounced (const juce::String& instanceName)
    {
        const auto announced = instanceName.upToFirstOccurrenceOf (juce::String (".") + serviceType, false, true);

        if (announced.isEmpty() || announced == name)
        {
            say (describeAnnounced (name));
            return;
        }

        if (callbacks.renamed != nullptr)
            callbacks.renamed (announced);

        say (describeRenamed (name, announced));
    }

    void say (const std::string& line)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! closing && callbacks.say != nullptr)
            callbacks.say (line);
    }

    const juce::String name;
    const int port;
    Callbacks callbacks;

    HMODULE dnsapi = nullptr;
    ConstructInstance construct = nullptr;
    Register doRegister = nullptr, deregister = nullptr;
    FreeInstance freeInstance = nullptr;

    PDNS_SERVICE_INSTANCE instance = nullptr;
    DNS_SERVICE_REGISTER_REQUEST request {};
    HANDLE withdrawn = nullptr;
    bool registered = false;

    std::mutex lock;
    bool closing = false;
};
}

std::unique_ptr<SessionAnnouncer> SessionAnnouncer::start (const juce::String& name, int port, Callbacks callbacks)
{
    auto announcer = std::make_unique<WindowsAnnouncer> (name, port, std::move (callbacks));

    if (! announcer->begin())
        return nullptr;

    return announcer;
}
