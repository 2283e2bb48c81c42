/* Deliberately wrong pool libraries for the binding's tests, one source built three ways:
 *   POOL_FAKE_SHAPE2    answers qm_pool_abi with 2
 *   POOL_FAKE_NOABI     has no qm_pool_abi at all
 *   POOL_FAKE_SCRIPTED  shape 3; its commit and builders answer what the test scripted and record
 *                       what they were given; it has no qm_pool_balancing. */
#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
/* Three build flags each select one set of exports. In the scripted build, fake_script stores the
   next answers in globals and clears the record. Each builder then passes its arguments through
   note and finishes in answer, which treats the first builder call after a script as the size
   query and later ones as builds. A test therefore has to script again before every new
   query-and-build pair, and reads the outcome through fake_record. */
#  define FAKE_API __declspec(dllexport)
#else
#  define FAKE_API __attribute__((visibility("default")))
#endif

#if defined(POOL_FAKE_SHAPE2)
FAKE_API int32_t qm_pool_abi(void) { return 2; }
#endif

#if defined(POOL_FAKE_NOABI)
/* The library still loads and exports a known entry point, so what a loader trips over is the
   absent shape function. */
FAKE_API int32_t qm_pool_commit(uint64_t value, const uint8_t *blinding, uint8_t *out) { return -1; }
#endif

#if defined(POOL_FAKE_SCRIPTED)
/* What the next calls answer. */
static int32_t g_queryCode, g_buildCode, g_plainCode;
static intptr_t g_querySize, g_buildWritten;
/* What the last builder call was given. */
struct FakeRecord {
    /* Field order and types must match the struct of the same name in pool_ffi_test.cpp, which
       reads this memory directly. */
    int32_t calls;             /* builder calls since the script was set */
    int32_t queryOutWasNull;   /* the first call's out pointer */
    intptr_t queryCapacity;
    intptr_t buildCapacity;
    int32_t valuesNonNull, blindingsNonNull;
    intptr_t count, count2;
    uint64_t firstValue, amount, fee;
    uint8_t firstBlinding[32];
    uint8_t address[20];
};
static struct FakeRecord g_record;

FAKE_API void fake_script(int32_t queryCode, intptr_t querySize, int32_t buildCode, intptr_t buildWritten,
                          int32_t plainCode)
{
    g_queryCode = queryCode;
    g_querySize = querySize;
    g_buildCode = buildCode;
    g_buildWritten = buildWritten;
    g_plainCode = plainCode;
    /* Puts calls back to 0, so the next builder call counts as a size query again. */
    memset(&g_record, 0, sizeof g_record);
}

/* Points at the live record, so a later script or builder call changes what the caller sees. */
FAKE_API const struct FakeRecord *fake_record(void) { return &g_record; }

FAKE_API int32_t qm_pool_abi(void) { return 3; }

FAKE_API int32_t qm_pool_new_blinding(uint8_t *out)
{
    /* Bytes run from 1 to 32, and the buffer is filled even when the scripted code reports
       failure. */
    for (int i = 0; i < 32; ++i)
        out[i] = (uint8_t)(i + 1);
    return g_plainCode;
}

FAKE_API int32_t qm_pool_commit(uint64_t value, const uint8_t *blinding, uint8_t *out)
{
    memcpy(out, blinding, 32);
    /* The rest stays the blinding: value 9 gives 9 in byte 0 and blinding bytes 1 to 31 after it. */
    out[0] = (uint8_t)value;
    return g_plainCode;
}

static int32_t answer(uint8_t *out, intptr_t capacity, intptr_t *written)
{
    g_record.calls++;
    if (g_record.calls == 1) {
        g_record.queryOutWasNull = out == NULL;
        g_record.queryCapacity = capacity;
        *written = g_querySize;
        return g_queryCode;
    }
    g_record.buildCapacity = capacity;
    /* Stops at the smaller of the two sizes: with capacity 300 and a scripted 400 it fills 300
       bytes but still reports 400. */
    for (intptr_t i = 0; i < capacity && i < g_buildWritten; ++i)
        out[i] = (uint8_t)(i & 0xff);
    *written = g_buildWritten;
    return g_buildCode;
}

/* Runs on the query and on the build, so the record ends up holding the arguments of the last
   call. */
static void note(const uint64_t *values, const uint8_t *blindings, intptr_t count)
{
    g_record.valuesNonNull = values != NULL;
    g_record.blindingsNonNull = blindings != NULL;
    g_record.count = count;
    /* Reads a cell even when count is 0, so a non-null pointer must have at least one value behind
       it. */
    if (values)
        g_record.firstValue = values[0];
    if (blindings)
        memcpy(g_record.firstBlinding, blindings, count > 0 ? 32 : 1);
}

FAKE_API int32_t qm_pool_build_deposit(uint64_t amount, const uint64_t *values, const uint8_t *blindings,
                                       intptr_t count, uint8_t *out, intptr_t capacity, intptr_t *written)
{
    note(values, blindings, count);
    g_record.amount = amount;
    return answer(out, capacity, written);
}

FAKE_API int32_t qm_pool_build_transfer(const uint64_t *inValues, const uint8_t *inBlindings, intptr_t nIn,
                                        const uint64_t *outValues, const uint8_t *outBlindings, intptr_t nOut,
                                        uint64_t fee, uint8_t *out, intptr_t capacity, intptr_t *written)
{
    note(inValues, inBlindings, nIn);
    g_record.count2 = nOut;
    g_record.fee = fee;
    return answer(out, capacity, written);
}

FAKE_API int32_t qm_pool_build_withdraw_proof(const uint64_t *values, const uint8_t *blindings, intptr_t count,
                                              const uint8_t *address, uint64_t amount, uint64_t fee, uint8_t *out,
                                              intptr_t capacity, intptr_t *written)
{
    note(values, blindings, count);
    memcpy(g_record.address, address, 20);
    g_record.amount = amount;
    g_record.fee = fee;
    return answer(out, capacity, written);
}
#endif
