// Shared helpers of the window tests.
#pragma once
