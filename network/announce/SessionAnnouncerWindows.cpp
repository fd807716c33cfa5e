#include "SessionAnnouncer.h"

#include <windows.h>
#include <windns.h>

#include <mutex>

namespace
{
constexpr DWORD requestPending = 9506;     // DNS_REQUEST_PENDING, which MinGW's headers lack
constexpr DWORD withdrawTimeoutMs = 1000;

using ConstructInstance = PDNS_SERVICE_INSTANCE (WINAPI*) (PCWSTR, PCWSTR, PIP4_ADDRESS, PIP6_ADDRESS, WORD, WORD, WORD, DWORD, PCWSTR*, PCWSTR*);
using Register = DWORD (WINAPI*) (PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);
using FreeInstance = VOID (WINAPI*) (PDNS_SERVICE_INSTANCE);

/** What Windows' completions reach: the calls, the lines' way out and the event that says
    the withdrawal is done. It is apart from the announcer so that it can outlive it:
    should Windows not complete the withdrawal in time, it is left alive (with dnsapi.dll,
    whose code would run the completion) rather than freed under a completion to come. */
struct Shared
{
    juce::String name;
    SessionAnnouncer::Callbacks callbacks;

    HMODULE dnsapi = nullptr;
    ConstructInstance construct = nullptr;
    Register doRegister = nullptr, deregister = nullptr;
    FreeInstance freeInstance = nullptr;
    HANDLE withdrawn = nullptr;

    PDNS_SERVICE_INSTANCE instance = nullptr;
    DNS_SERVICE_REGISTER_REQUEST request {};

    std::mutex lock;
    bool closing = false;

    void say (const std::string& line)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! closing && callbacks.say != nullptr)
            callbacks.say (line);
    }

    void rename (const juce::String& newName)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! closing && callbacks.renamed != nullptr)
            callbacks.renamed (newName);
    }

    ~Shared()
    {
        if (instance != nullptr)
            freeInstance (instance);

        if (withdrawn != nullptr)
            CloseHandle (withdrawn);

        if (dnsapi != nullptr)
            FreeLibrary (dnsapi);
    }
};

/** The announcement through Windows' own DNS-SD registration (Windows 10 and later). Its
    calls are looked up when the program runs, so that it still starts on an older
    Windows, which gets a line instead. Windows calls back on a thread of its own. */
class WindowsAnnouncer final : public SessionAnnouncer
{
public:
    WindowsAnnouncer (const juce::String& nameToAnnounce, int portToAnnounce, Callbacks callbacksToUse)
        : shared (new Shared), port (portToAnnounce)
    {
        shared->name = nameToAnnounce;
        shared->callbacks = std::move (callbacksToUse);
    }

    ~WindowsAnnouncer() override
    {
        // From here on, nothing reaches the program: its session is going.
        {
            const std::lock_guard<std::mutex> guard (shared->lock);
            shared->closing = true;
        }

        auto completed = true;

        if (registered)
        {
            // Withdrawn, and waited for until its completion has come. A registration
            // still pending is withdrawn by the same call, and completes with it.
            shared->request.pRegisterCompletionCallback = onWithdrawn;
            const auto status = shared->deregister (&shared->request, nullptr);

            if (status == requestPending)
                completed = WaitForSingleObject (shared->withdrawn, withdrawTimeoutMs) == WAIT_OBJECT_0;
        }

        // A completion that may still come finds what it needs; otherwise all is freed.
        if (completed)
            delete shared;
    }

    bool begin()
    {
        shared->dnsapi = LoadLibraryW (L"dnsapi.dll");

        if (shared->dnsapi != nullptr)
        {
            shared->construct = reinterpret_cast<ConstructInstance> (reinterpret_cast<void*> (GetProcAddress (shared->dnsapi, "DnsServiceConstructInstance")));
            shared->doRegister = reinterpret_cast<Register> (reinterpret_cast<void*> (GetProcAddress (shared->dnsapi, "DnsServiceRegister")));
            shared->deregister = reinterpret_cast<Register> (reinterpret_cast<void*> (GetProcAddress (shared->dnsapi, "DnsServiceDeRegister")));
            shared->freeInstance = reinterpret_cast<FreeInstance> (reinterpret_cast<void*> (GetProcAddress (shared->dnsapi, "DnsServiceFreeInstance")));
        }

        if (shared->construct == nullptr || shared->doRegister == nullptr || shared->deregister == nullptr || shared->freeInstance == nullptr)
        {
            shared->say (describeNotAnnounced (shared->name, "this Windows has no DNS-SD registration, which came with Windows 10"));
            return false;
        }

        shared->withdrawn = CreateEventW (nullptr, TRUE, FALSE, nullptr);

        wchar_t computer[256] {};
        DWORD size = 256;
        GetComputerNameExW (ComputerNameDnsHostname, computer, &size);

        const auto instanceName = shared->name + "." + serviceType + ".local";
        const auto hostName = juce::String (computer) + ".local";
        shared->instance = shared->construct (instanceName.toWideCharPointer(), hostName.toWideCharPointer(), nullptr, nullptr, (WORD) port, 0, 0, 0, nullptr, nullptr);

        if (shared->instance == nullptr)
        {
            shared->say (describeNotAnnounced (shared->name, "DNS-SD registration: the service could not be described"));
            return false;
        }

        auto& request = shared->request;
        request.Version = DNS_QUERY_REQUEST_VERSION1;
        request.InterfaceIndex = 0;
        request.pServiceInstance = shared->instance;
        request.pRegisterCompletionCallback = onRegistered;
        request.pQueryContext = shared;

        const auto status = shared->doRegister (&request, nullptr);

        if (status != requestPending)
        {
            shared->say (describeNotAnnounced (shared->name, "DNS-SD registration: error " + std::to_string (status)));
            return false;
        }

        registered = true;
        return true;
    }

private:
    static VOID WINAPI onRegistered (DWORD status, PVOID context, PDNS_SERVICE_INSTANCE result)
    {
        auto& state = *static_cast<Shared*> (context);

        if (status != ERROR_SUCCESS)
            state.say (describeNotAnnounced (state.name, "DNS-SD registration: error " + std::to_string (status)));
        else
            tellAnnounced (state, result != nullptr && result->pszInstanceName != nullptr ? juce::String (result->pszInstanceName)
                                                                                          : juce::String());

        if (result != nullptr)
            state.freeInstance (result);
    }

    static VOID WINAPI onWithdrawn (DWORD, PVOID context, PDNS_SERVICE_INSTANCE result)
    {
        auto& state = *static_cast<Shared*> (context);

        if (result != nullptr)
            state.freeInstance (result);

        SetEvent (state.withdrawn);
    }

    // Windows gives the full instance name back, which may differ from ours after a collision.
    static void tellAnnounced (Shared& state, const juce::String& instanceName)
    {
        const auto announced = instanceName.upToFirstOccurrenceOf (juce::String (".") + serviceType, false, true);

        if (announced.isEmpty() || announced == state.name)
        {
            state.say (describeAnnounced (state.name));
            return;
        }

        state.rename (announced);
        state.say (describeRenamed (state.name, announced));
    }

    Shared* shared;
    const int port;

    bool registered = false;
};
}

std::unique_ptr<SessionAnnouncer> SessionAnnouncer::start (const juce::String& name, int port, Callbacks callbacks)
{
    auto announcer = std::make_unique<WindowsAnnouncer> (name, port, std::move (callbacks));

    if (! announcer->begin())
        return nullptr;

    return announcer;
}
