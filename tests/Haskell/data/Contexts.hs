-- Datatype contexts: using a constructor, in an expression or a pattern, gives rise to the
-- part of the context on the variables of its fields.
module Contexts where

data Eq a => Set a = NilSet | ConsSet a (Set a)

data Ord k => Keyed k v = Keyed { key :: k, value :: v } | Missing

f (ConsSet a s) = a

insert x s = ConsSet x s

empty = NilSet

isEmpty NilSet = True
isEmpty _ = False

members NilSet = []
members (ConsSet x s) = x : members s

missing = Missing

entry k v = Keyed k v

entryValue = value

named e = case e of
    Keyed { key = k } -> Just k
    Missing -> Nothing
