"""kestravel.draw: the window's classic commands from Python, against the renderer's files."""


import numpy
import pytest

import kestravel

FIELD_NAMES = ("n", "a", "k", "phi", "p")

# Jobs across the three commands, both types and the special cases of the phi-based draw.
JOBS = [
    ("k", "bernoulli", {}),
    ("k", "archimedes", {"a": "7500"}),
    ("phi", "bernoulli", {"phi": "30"}),
    ("phi", "bernoulli", {"phi": "0"}),          # radial bars
    ("phi", "bernoulli", {"phi": "-90"}),        # rings, n written "0"
    ("p", "bernoulli", {"p": "50", "n": "-5"}),
    ("p", "archimedes", {"p": "120", "n": "$10"}),
]


@pytest.mark.parametrize("draw,type,fields", JOBS)
def test_draw_equals_the_renderer(render, draw, type, fields):
    line, expected = render(draw, type, **fields)
    got_fields, picture = kestravel.draw(draw=draw, type=type, **fields)
    assert "error" not in line
    assert got_fields == line
    assert picture.shape == (500, 500) and picture.dtype == numpy.uint8
    assert numpy.array_equal(picture, expected)


# (arguments, error text, fields as the command left them)
FAILURES = [
    ({"k": "0"}, "0 による浮動小数点数除算.",
     {"n": "3", "a": "10000", "k": "0", "phi": "90", "p": "100"}),
    ({"draw": "p", "p": "0"}, "0 による浮動小数点数除算.",
     {"n": "3", "a": "10000", "k": "100", "phi": "45", "p": "0"}),
    ({"draw": "p", "p": "-1"}, "不正な浮動小数点数演算命令.",
     {"n": "3", "a": "10000", "k": "100", "phi": "45", "p": "-1"}),
    ({"n": "3x"}, "'3x' は数値ではありません.",
     {"n": "3x", "a": "10000", "k": "100", "phi": "45", "p": "80"}),
    # The phi-based draw writes n for rings before it reads the k field.
    ({"draw": "phi", "phi": "90", "k": "zz"}, "'zz' は数値ではありません.",
     {"n": "0", "a": "10000", "k": "zz", "phi": "90", "p": "80"}),
    ({"a": "2147483648"}, "'2147483648' は数値ではありません.",
     {"n": "3", "a": "2147483648", "k": "100", "phi": "45", "p": "80"}),
]


@pytest.mark.parametrize("arguments,message,fields", FAILURES)
def test_failures_raise_draw_error_with_the_window_text(arguments, message, fields):
    with pytest.raises(kestravel.DrawError) as raised:
        kestravel.draw(**arguments)
    assert str(raised.value) == message
    assert raised.value.fields == fields


@pytest.mark.parametrize("arguments,message,fields", FAILURES)
def test_failures_match_the_renderer(render, arguments, message, fields):
    arguments = dict(arguments)
    line, picture = render(arguments.pop("draw", "k"), "bernoulli", **arguments)
    assert picture is None
    assert line.pop("error") == message
    assert line == fields


def test_draw_error_is_an_exception():
    assert issubclass(kestravel.DrawError, Exception)


@pytest.mark.parametrize("arguments,error,text", [
    ({"draw": "q"}, ValueError, 'draw must be one of "k", "phi", "p", not "q"'),
    ({"type": "log"}, ValueError, 'type must be one of "bernoulli", "archimedes", not "log"'),
    ({"draw": 1}, TypeError, "draw must be a str, not int"),
    ({"n": 3.0}, TypeError, "n must be a str (the field's text) or an int, not float"),
    ({"k": None}, TypeError, "k must be a str (the field's text) or an int, not NoneType"),
    ({"p": True}, TypeError, "p must be a str (the field's text) or an int, not bool"),
    ({"phi": b"45"}, TypeError, "phi must be a str (the field's text) or an int, not bytes"),
])
def test_bad_arguments(arguments, error, text):
    with pytest.raises(error) as raised:
        kestravel.draw(**arguments)
    assert str(raised.value) == text


def test_an_int_stands_for_its_decimal_text():
    fields, picture = kestravel.draw(draw="p", n=-3, p=50)
    expected_fields, expected = kestravel.draw(draw="p", n="-3", p="50")
    assert fields == expected_fields
    assert numpy.array_equal(picture, expected)


def test_each_picture_keeps_its_own_pixels():
    first_fields, first = kestravel.draw()
    kept = first.copy()
    del first_fields
    for p in ("10", "30", "60"):
        kestravel.draw(draw="p", p=p)
    assert numpy.array_equal(first, kept)
    assert first.flags.owndata is False and first.base is not None


def test_threads_drawing_at_once_get_the_same_arrays(in_threads):
    jobs = [("k", "bernoulli", {}), ("phi", "archimedes", {"phi": "20"}),
            ("p", "bernoulli", {"p": "5"}), ("phi", "bernoulli", {"phi": "0", "n": "0"})]
    expected = [kestravel.draw(draw=d, type=t, **f) for d, t, f in jobs]

    def draw_ten_times(index):
        d, t, f = jobs[index % len(jobs)]
        return [kestravel.draw(draw=d, type=t, **f) for _ in range(10)]

    results = in_threads(8, draw_ten_times)
    assert sorted(results) == list(range(8))
    for index, out in results.items():
        fields, picture = expected[index % len(jobs)]
        for got_fields, got_picture in out:
            assert got_fields == fields
            assert numpy.array_equal(got_picture, picture)


def test_help_shows_the_docstring():
    assert "Run one of the window's draw commands" in kestravel.draw.__doc__
    assert "fields" in kestravel.DrawError.__doc__


def test_a_nul_byte_in_a_field_is_quoted_whole():
    with pytest.raises(kestravel.DrawError) as raised:
        kestravel.draw(k="71\x0083")
    assert str(raised.value) == "'71\x0083' は数値ではありません."
