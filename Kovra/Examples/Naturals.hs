-- Example theory: Peano naturals with addition, a predicate and a clause section.
module Examples.Naturals where

import Theory.Prelude

data Nat = Zero | Succ Nat

add :: Nat -> Nat -> Nat
add Zero     m = m
add (Succ n) m = Succ (add n m)

one :: Nat
one = Succ Zero

two :: Nat
two = Succ one

-- Predicates

isPositive :: Nat -> Formula
isPositive = undefined

isNat :: Nat -> Formula
isNat = undefined

-- Rules

addZero :: Nat -> Inference
addZero n = [] |= (add n Zero <=> n)

addSucc :: Nat -> Nat -> Inference
addSucc n m = [] |= (add n (Succ m) <=> Succ (add n m))

addComm :: Nat -> Nat -> Inference
addComm n m = [] |= (add n m <=> add m n)

-- A rule with a side condition: it applies where the prover shows isPositive n.
predSucc :: Nat -> Nat -> Inference
predSucc n m = [[] |- isPositive n] |= (add n m ==> add m n)

-- A clause written as a definition.
zeroIsNat :: Clause
zeroIsNat = [] |- isNat Zero

{-*** CLAUSES
isPositive one
isPositive two
isNat n :- isPositive n
***-}
