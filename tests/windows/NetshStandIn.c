/* A stand-in for netsh.exe in the installer's test: Wine's own netsh does not keep
   firewall rules. It appends its command line, as the installer gave it, to
   C:\netsh-calls.txt, and ends with the status that CINDRAVOX_NETSH_STATUS names
   (0 when unset). */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main (void)
{
    FILE* log = fopen ("C:\\netsh-calls.txt", "ab");

    if (log == NULL)
        return 1;

    fprintf (log, "%s\n", GetCommandLineA());
    fclose (log);

    const char* status = getenv ("CINDRAVOX_NETSH_STATUS");
    return status != NULL ? atoi (status) : 0;
}
