#pragma once

// Sets and clears environment variables of the test process (setenv is not on every system).
void SetTestEnvironment(const char* pszName, const char* pszValue);
void UnsetTestEnvironment(const char* pszName);
