# The tamblin module: records, keys, ranges, batches, verify and rebuild from Python, and the
# one exception class every failure raises.
import os
import struct

import pytest

import tamblin

PERSON = struct.Struct("<16si")  # name, age: 20 bytes


def person(name, age=30):
    return PERSON.pack(name.encode(), age)


@pytest.fixture
def path(tmp_path):
    return str(tmp_path / "PEOPLE")


def make_people(path, names, save_mode=False):
    fb = tamblin.create(path, PERSON.size, [16, (8, True)], save_mode=save_mode)
    for name in names:
        ref = fb.add(person(name))
        fb.index(1).add(name, ref)
        fb.index(2).add(name[:1], ref)
    return fb


def test_records_and_keys_survive_closing(path):
    with make_people(path, ["Smith", "Jones", "Brown"]) as fb:
        assert fb.record_length == PERSON.size and fb.index_count == 2
        ref = fb.index(1).find("Jones")
        fb.put(ref, person("Jones", 41))
    with tamblin.open(path, read_only=True) as fb:
        assert fb.record_count == 3
        assert len(fb.index(1)) == 3
        assert PERSON.unpack(fb.get(fb.index(1).find(b"Jones"))) == (b"Jones".ljust(16, b"\0"), 41)
        assert fb.index(1).find("Nobody") is None
        with pytest.raises(tamblin.Error) as e:
            fb.add(person("Young"))
        assert e.value.error_class != 0 and e.value.message
    assert not fb.is_open


def test_iteration_over_a_key_range(path):
    with make_people(path, ["Baker", "Adams", "Smith", "Smithers", "Carter", "Taylor"]) as fb:
        assert [k for _, k in fb.index(1)] == [b"Adams", b"Baker", b"Carter", b"Smith", b"Smithers", b"Taylor"]
        assert [k for _, k in fb.index(1).range("B", "C")] == [b"Baker", b"Carter"]
        # A key range reads as the browser's: hi matches every key that starts with it.
        assert [k for _, k in fb.index(1).range("Smith", "Smith")] == [b"Smith", b"Smithers"]
        assert [k for _, k in fb.index(1).range(lo="T")] == [b"Taylor"]
        assert list(fb.index(1).range("X")) == []
        # Duplicates: one entry per record, in record order.
        refs = [r for r, k in fb.index(2).range("S", "S")]
        assert refs == sorted(refs) and len(refs) == 2
        for ref, key in fb.index(1):
            assert PERSON.unpack(fb.get(ref))[0].rstrip(b"\0") == key


@pytest.mark.parametrize("call, code", [
    (lambda fb: fb.add(b"short"), 10510),                      # a record of the wrong length
    (lambda fb: fb.put(1, person("Smith") + b"x"), 10510),
    (lambda fb: fb.get(99), 10135),                            # no such record
    (lambda fb: fb.index(1).add("Smith", 1), 10230),           # a duplicate key
    (lambda fb: fb.index(1).add("x" * 31, 1), 10125),          # a key too long
    (lambda fb: fb.index(1).delete("Nobody", 1), None),        # a key that is not there
    (lambda fb: fb.index(3), 10164),                           # no such index
    (lambda fb: fb.batch().__enter__(), None),                 # a batch outside save mode
])
def test_failures_raise_one_error_with_code_class_and_message(path, call, code):
    with make_people(path, ["Smith"]) as fb:
        with pytest.raises(tamblin.Error) as e:
            call(fb)
        if code is not None:
            assert e.value.code == code
        assert 0 < e.value.error_class <= 4
        assert str(e.value).startswith(str(e.value.code)) and e.value.message in str(e.value)
        # Nothing was done: the Fileblock is as it was.
        assert fb.record_count == 1 and [k for _, k in fb.index(1)] == [b"Smith"]


def test_a_batch_commits_or_rolls_back(path):
    with make_people(path, ["Smith"], save_mode=True) as fb:
        with fb.batch():
            ref = fb.add(person("Jones"))
            fb.index(1).add("Jones", ref)
        with pytest.raises(ZeroDivisionError):
            with fb.batch():
                ref = fb.add(person("Brown"))
                fb.index(1).add("Brown", ref)
                1 / 0
        assert [k for _, k in fb.index(1)] == [b"Jones", b"Smith"]
        assert fb.record_count == 2
    with tamblin.open(path, save_mode=True) as fb:
        assert fb.index(1).find("Jones") is not None and fb.index(1).find("Brown") is None


def test_verify_and_rebuild_with_a_python_key_builder(path):
    with make_people(path, ["Smith", "Jones", "Brown"]) as fb:
        assert fb.verify() == [] and fb.verify(records=True) == []
        fb.delete(fb.index(1).find("Jones"))  # its keys left behind: the data disagrees
        assert fb.verify() == []
        assert fb.verify(records=True) != []
    os.remove(path + ".IX")
    seen = []

    def key_of(record, k):
        seen.append(k)
        name = PERSON.unpack(record)[0].rstrip(b"\0")
        return name if k == 1 else name[:1]

    tamblin.rebuild(path, PERSON.size, [16, (8, True)], key_of)
    assert set(seen) == {1, 2}
    with tamblin.open(path) as fb:
        assert [k for _, k in fb.index(1)] == [b"Brown", b"Smith"]
        assert fb.verify(records=True) == []
    with pytest.raises(tamblin.Error) as e:
        tamblin.rebuild(path, PERSON.size, [16, 8], lambda record, k: "x" * 31)
    assert e.value.code == 10125


def test_an_exception_in_the_key_builder_aborts_the_rebuild(path):
    make_people(path, ["Smith"]).close()

    def broken(record, k):
        raise KeyError("no key")

    with pytest.raises(KeyError):
        tamblin.rebuild(path, PERSON.size, [16, (8, True)], broken)


def test_a_missing_fileblock_and_a_closed_one_raise(path):
    with pytest.raises(tamblin.Error) as e:
        tamblin.open(path)
    assert e.value.code != 0 and e.value.message
    fb = make_people(path, ["Smith"])
    index = fb.index(1)
    walk = iter(index)
    fb.close()
    for call in (lambda: fb.get(1), lambda: index.find("Smith"), lambda: next(walk)):
        with pytest.raises(tamblin.Error) as e:
            call()
        assert e.value.code == 10445
