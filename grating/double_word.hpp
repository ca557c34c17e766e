#pragma once
// Double-word arithmetic: a value held as the unevaluated sum hi + lo of two doubles, |lo| at
// most half an ulp of hi, about 106 bits. Only IEEE additions and multiplications of doubles,
// each rounded once (the core is built with -ffp-contract=off), so every machine computes the
// same bits. Products are split the Dekker way (no fused multiply-add), so operands stay below
// 2^995 in magnitude.
//
// Error bounds (u = 2^-53; Joldes, Muller and Popescu, "Tight and rigorous error bounds for basic
// building blocks of double-word arithmetic", 2017): add 3u^2, mul (Dekker, no FMA) 7u^2, mul by
// a double 2u^2 relative; div (three quotient digits) below 8u^2. rounded_math.cpp counts these
// per function; 16u^2 = 2^-102 is used per operation there to leave room.

namespace kestravel::dw {

struct Word {
    double hi = 0;
    double lo = 0;
};

// a + b exactly as a word (any magnitudes).
inline Word two_sum(double a, double b) {
    const double s = a + b;
    const double b_part = s - a;
    const double a_part = s - b_part;
    return {s, (a - a_part) + (b - b_part)};
}

// a + b exactly as a word, for |a| >= |b| (or a == 0).
inline Word fast_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a split into two halves of at most 26 significant bits each: a = hi + lo exactly.
inline Word split(double a) {
    constexpr double splitter = 134217729.0; // 2^27 + 1
    const double t = splitter * a;
    const double hi = t - (t - a);
    return {hi, a - hi};
}

// a * b exactly as a word.
inline Word two_prod(double a, double b) {
    const double p = a * b;
    const Word as = split(a);
    const Word bs = split(b);
    const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

inline Word add(Word a, Word b) {
    Word s = two_sum(a.hi, b.hi);
    const Word t = two_sum(a.lo, b.lo);
    s = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(s.hi, s.lo + t.lo);
}

inline Word neg(Word a) {
    return {-a.hi, -a.lo};
}

inline Word sub(Word a, Word b) {
    return add(a, neg(b));
}

inline Word mul(Word a, Word b) {
    Word p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fast_two_sum(p.hi, p.lo);
}

inline Word mul(Word a, double b) {
    Word p = two_prod(a.hi, b);
    p.lo += a.lo * b;
    return fast_two_sum(p.hi, p.lo);
}

inline Word div(Word a, Word b) {
    const double q1 = a.hi / b.hi;
    Word r = sub(a, mul(b, q1));
    const double q2 = r.hi / b.hi;
    r = sub(r, mul(b, q2));
    const double q3 = r.hi / b.hi;
    const Word q = fast_two_sum(q1, q2);
    return add(q, {q3, 0});
}

// Horner's rule in words: c[0] + x (c[1] + x (c[2] + ...)), count coefficients.
inline Word horner(const Word* c, int count, Word x) {
    Word sum = c[count - 1];
    for (int i = count - 2; i >= 0; --i)
        sum = add(mul(sum, x), c[i]);
    return sum;
}

} // namespace kestravel::dw
